// The control socket: the text protocol that qzctl speaks, and the watch.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "SimTestDriver.h"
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

}  // namespace
}  // namespace qzsim::test
