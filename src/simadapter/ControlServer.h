// The control socket of the simulated adapter: a local stream socket served
// by one thread inside the library. One text command per line; the reply
// lines end with an empty line. "watch" turns the connection into a stream
// of the adapter's events, one per line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace qzsim {

class Adapter;

class ControlServer {
public:
    using NowFn = uint64_t (*)(void* context);

    // A command connection that sends no whole line for this long is closed.
    static constexpr uint64_t kIdleMs = 10000;
    // Connections served at once, and how many of them may be watches: the
    // rest stay free for commands.
    static constexpr size_t kMaxClients = 16;
    static constexpr size_t kMaxWatchers = 8;

    ControlServer() = default;
    ~ControlServer() { Stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // False when the path is empty, taken by a live adapter, or unusable.
    bool Start(const std::string& path, Adapter& adapter);
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    // Time source of the idle time-out in ms (null: the steady clock); set
    // before Start.
    void SetClock(NowFn now, void* context);
    // How often accepting a connection failed (descriptors used up, ...).
    uint64_t AcceptFailures() const { return m_acceptFailures.load(); }

private:
    void Serve(Adapter& adapter);
    uint64_t Now() const;

    std::string m_path;
    int m_listenFd = -1;
    int m_reserveFd = -1;  // given up to answer a connection when descriptors run out
    NowFn m_now = nullptr;
    void* m_nowContext = nullptr;
    std::atomic<uint64_t> m_acceptFailures{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace qzsim
