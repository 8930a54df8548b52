// The control socket: the text protocol that qzctl speaks, and the watch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimTestDriver.h"
#include "device/QzIpSysAbi.h"
#include "simadapter/ControlServer.h"

namespace qzsim::test {
namespace {

class Connection {
public:
    explicit Connection(const std::string& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        timeval tv{5, 0};
        if (m_fd >= 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Connection()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool Connected() const { return m_fd >= 0; }
    void Send(const std::string& text) { ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // One line without its end; empty on time-out or close.
    std::string Line()
    {
        for (;;) {
            const size_t eol = m_buf.find('\n');
            if (eol != std::string::npos) {
                std::string line = m_buf.substr(0, eol);
                m_buf.erase(0, eol + 1);
                return line;
            }
            char c[256];
            const ssize_t n = ::recv(m_fd, c, sizeof c, 0);
            if (n <= 0) return {};
            m_buf.append(c, static_cast<size_t>(n));
        }
    }
    // The lines of one reply (up to the empty line).
    std::string Reply()
    {
        std::string all, line;
        while (!(line = Line()).empty()) all += line + "\n";
        return all;
    }

private:
    int m_fd = -1;
    std::string m_buf;
};

std::string TempSocketPath()
{
    return "/tmp/qzsim-test-" + std::to_string(::getpid()) + ".sock";
}

TEST(SimAdapterControlSocket, CommandsRepliesAndWatch)
{
    Config c = QuietConfig(50076);
    Adapter adapter(c);
    ControlServer server;
    const std::string path = TempSocketPath();
    ASSERT_TRUE(server.Start(path, adapter));

    ControlServer second;
    EXPECT_FALSE(second.Start(path, adapter)) << "a live adapter keeps its socket";

    Connection watch(path);
    ASSERT_TRUE(watch.Connected());
    watch.Send("watch\n");
    EXPECT_EQ(watch.Line(), "ok watching");

    Connection ctl(path);
    ASSERT_TRUE(ctl.Connected());
    ctl.Send("lift\n");
    EXPECT_EQ(ctl.Reply(), "ok\n");
    ctl.Send("pstn-ring sideways\n");
    EXPECT_EQ(ctl.Reply().rfind("error:", 0), 0u);
    ctl.Send("status\n");
    const std::string status = ctl.Reply();
    EXPECT_NE(status.find("hook: off"), std::string::npos) << status;
    EXPECT_NE(status.find("display: none"), std::string::npos) << status;

    const std::string event = watch.Line();
    EXPECT_NE(event.find("hook off"), std::string::npos) << event;
    EXPECT_EQ(event.size() > 13 && event[2] == ':' && event[12] == ' ', true) << "time stamp: " << event;

    ctl.Send(std::string(5000, 'x'));  // no line end: the connection is dropped
    EXPECT_EQ(ctl.Line().rfind("error:", 0), 0u);

    server.Stop();
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file is removed";
}

TEST(SimAdapterControlSocket, StaleSocketFileIsReplaced)
{
    const std::string path = TempSocketPath() + ".stale";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // left behind, nobody listening
    }
    Adapter adapter(QuietConfig(50076));
    ControlServer server;
    EXPECT_TRUE(server.Start(path, adapter));
    Connection ctl(path);
    ASSERT_TRUE(ctl.Connected());
    ctl.Send("unplug\n");
    EXPECT_EQ(ctl.Reply(), "ok\n");
    EXPECT_FALSE(adapter.GetStatus().present);
}

TEST(SimAdapterControlSocket, EmptyPathServesNothing)
{
    Adapter adapter(QuietConfig(50076));
    ControlServer server;
    EXPECT_FALSE(server.Start("", adapter));
    EXPECT_FALSE(server.Running());
}

// The idle time-out runs on this clock; the server thread reads it.
struct SharedClock {
    std::atomic<uint64_t> ms{1000};
    static uint64_t Now(void* self) { return static_cast<SharedClock*>(self)->ms.load(); }
};

class ServedAdapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.SetClock(&SharedClock::Now, &m_clock);
        ASSERT_TRUE(m_server.Start(m_path, m_adapter));
    }
    std::unique_ptr<Connection> Connect()
    {
        auto c = std::make_unique<Connection>(m_path);
        EXPECT_TRUE(c->Connected());
        return c;
    }
    // Moves the server's clock; the server looks at it again at once.
    void Advance(uint64_t ms)
    {
        m_clock.ms += ms;
        m_server.Wake();
    }
    // A command round trip: the server has taken every connection made
    // before it.
    void Sync()
    {
        Connection c(m_path);
        c.Send("status\n");
        ASSERT_NE(c.Reply(), "");
    }

    const std::string m_path = TempSocketPath() + ".served";
    Adapter m_adapter{QuietConfig(50076)};
    SharedClock m_clock;
    ControlServer m_server;
};

TEST_F(ServedAdapter, IdleConnectionsCannotLockCommandsOut)
{
    std::vector<std::unique_ptr<Connection>> idle;
    for (size_t i = 0; i < ControlServer::kMaxClients; ++i) idle.push_back(Connect());
    Advance(100);  // all of them older than the next one
    auto ctl = Connect();
    ctl->Send("lift\n");
    EXPECT_EQ(ctl->Reply(), "ok\n") << "a command gets through while all places are taken";
    EXPECT_TRUE(m_adapter.GetStatus().offHook);
    EXPECT_EQ(idle.front()->Line(), "error: closed for a newer connection");
}

TEST_F(ServedAdapter, IdleCommandConnectionTimesOutButAWatchStays)
{
    auto idle = Connect();
    auto watch = Connect();
    watch->Send("watch\n");
    ASSERT_EQ(watch->Line(), "ok watching");
    auto busy = Connect();
    Advance(ControlServer::kIdleMs - 1);
    busy->Send("status\n");
    ASSERT_NE(busy->Reply(), "");
    Advance(2);
    EXPECT_EQ(idle->Line(), "error: idle too long");
    EXPECT_EQ(idle->Line(), "") << "closed";
    busy->Send("lift\n");
    EXPECT_EQ(busy->Reply(), "ok\n") << "a line within the time keeps the connection";
    EXPECT_NE(watch->Line().find("hook off"), std::string::npos) << "the watch still streams";
}

TEST_F(ServedAdapter, WatchesLeaveRoomForCommands)
{
    std::vector<std::unique_ptr<Connection>> watches;
    for (size_t i = 0; i < ControlServer::kMaxWatchers; ++i) {
        watches.push_back(Connect());
        watches.back()->Send("watch\n");
        ASSERT_EQ(watches.back()->Line(), "ok watching");
    }
    auto extra = Connect();
    extra->Send("watch\n");
    EXPECT_EQ(extra->Line(), "error: too many watches");
    std::vector<std::unique_ptr<Connection>> idle;
    for (size_t i = watches.size(); i < ControlServer::kMaxClients; ++i) idle.push_back(Connect());
    auto ctl = Connect();
    ctl->Send("status\n");
    EXPECT_NE(ctl->Reply(), "") << "watches and idle connections together lock nothing out";
}

// Descriptors used up: the waiting client is told so at once, and the
// server does not spin on a listening socket that stays readable.
TEST_F(ServedAdapter, OutOfDescriptorsIsAnsweredWithoutSpinning)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    timeval tv{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    rlimit low = old;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto answer = [](int fd) {
        char buf[128] = {};
        const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    };
    const std::string first = answer(client);
    // The reserve was taken back: a second client is answered the same way.
    ::close(client);
    const int second = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(second, 0);
    ::setsockopt(second, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int filled = ::open("/dev/null", O_RDONLY);  // the slot the first client left
    ASSERT_EQ(::connect(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string again = answer(second);
    const uint64_t failures = m_server.AcceptFailures();

    if (filled >= 0) ::close(filled);
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    ::close(second);

    EXPECT_EQ(first, "error: the adapter has no file descriptor left\n\n");
    EXPECT_EQ(again, first);
    EXPECT_LE(failures, 4u) << "accept was retried in a loop";
    auto ctl = Connect();
    ctl->Send("lift\n");
    EXPECT_EQ(ctl->Reply(), "ok\n") << "served again once descriptors are free";
}

// Voluntary context switches of this process's thread named `name` (-1:
// no such thread).
long VoluntarySwitches(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (!std::getline(comm, taskName) || taskName != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// On the real clocks: what wakes the thread is events and the time the
// adapter or a connection needs it, never a fixed tick.
class RealTimeServer : public ::testing::Test {
protected:
    void Serve(int32_t product)
    {
        Config c = QuietConfig(product);
        c.keyHoldMs = 60;
        c.dtmfPauseMs = 40;
        c.pstnRingOnMs = 80;
        c.pstnRingOffMs = 120;
        m_adapter = std::make_unique<Adapter>(c);
        ASSERT_TRUE(m_server.Start(m_path, *m_adapter));
        m_watch = std::make_unique<Connection>(m_path);
        ASSERT_TRUE(m_watch->Connected());
        m_watch->Send("watch\n");
        ASSERT_EQ(m_watch->Line(), "ok watching");
    }
    // The event text of the next watched line, without its time stamp
    // (empty when none comes within the connection's 5 s).
    std::string NextEvent()
    {
        const std::string line = m_watch->Line();
        const size_t space = line.find(' ');
        return space == std::string::npos ? line : line.substr(space + 1);
    }

    const std::string m_path = TempSocketPath() + ".real";
    std::unique_ptr<Adapter> m_adapter;
    ControlServer m_server;  // stops before the adapter goes
    std::unique_ptr<Connection> m_watch;
};

TEST_F(RealTimeServer, RestsWhileNothingHappens)
{
    Serve(50076);
    auto idle = std::make_unique<Connection>(m_path);  // a command connection, 10 s from its time-out
    ASSERT_TRUE(idle->Connected());
    idle->Send("status\n");
    ASSERT_NE(idle->Reply(), "");

    const long switchesBefore = VoluntarySwitches("qzsim-control");
    ASSERT_GE(switchesBefore, 0) << "the control thread is named";
    const uint64_t passesBefore = m_server.Passes();
    // A second with nothing to do: a thread ticking every 20 ms wakes 50
    // times in it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t passes = m_server.Passes() - passesBefore;
    const long switches = VoluntarySwitches("qzsim-control") - switchesBefore;
    EXPECT_LE(passes, 2u);
    EXPECT_LE(switches, 3);

    idle->Send("lift\n");
    EXPECT_EQ(idle->Reply(), "ok\n") << "a resting thread still serves commands";
    EXPECT_EQ(NextEvent(), "hook off (handset lifted)");
}

TEST_F(RealTimeServer, EventsFromOtherThreadsReachWatchesAtOnce)
{
    Serve(50076);
    m_adapter->Lift();  // not through the socket: only a wake tells the thread
    EXPECT_EQ(NextEvent(), "hook off (handset lifted)");
    m_adapter->Call(qz::CODE_PCP_PREPARE, 0, 0);
    EXPECT_EQ(NextEvent(), "gateway prepared");
}

// Work the adapter has timed runs when due with nothing else happening:
// paced keys are pressed and released, the PSTN bell follows its cadence.
TEST_F(RealTimeServer, TimedWorkRunsWhenDue)
{
    Serve(45584);
    ASSERT_TRUE(m_adapter->PressKey("5"));
    ASSERT_TRUE(m_adapter->PressKey("7"));  // queued behind the first
    const std::vector<std::string> keys = {"keypad key 5 down", "keypad key up", "keypad key 7 down",
                                           "keypad key up"};
    for (const std::string& expected : keys) EXPECT_EQ(NextEvent(), expected);
}

TEST_F(RealTimeServer, PstnBellFollowsItsCadence)
{
    Serve(50076);
    ASSERT_EQ(m_adapter->Call(qz::CODE_PCP_SET_LINE_MODE, LINE_MODE_PSTN, 0), 1);
    EXPECT_EQ(NextEvent(), "line mode PSTN");
    m_adapter->SetPstnRinging(true);
    const std::vector<std::string> cadence = {"pstn ringing on", "bell on", "bell off", "bell on", "bell off"};
    for (const std::string& expected : cadence) EXPECT_EQ(NextEvent(), expected);
}

}  // namespace
}  // namespace qzsim::test
