// The control socket of the simulated adapter: a local stream socket served
// by one thread inside the library. One text command per line; the reply
// lines end with an empty line. "watch" turns the connection into a stream
// of the adapter's events, one per line.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace qzsim {

class Adapter;

class ControlServer {
public:
    ControlServer() = default;
    ~ControlServer() { Stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // False when the path is empty, taken by a live adapter, or unusable.
    bool Start(const std::string& path, Adapter& adapter);
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void Serve(Adapter& adapter);

    std::string m_path;
    int m_listenFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace qzsim
