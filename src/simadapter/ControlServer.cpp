#include "simadapter/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "simadapter/Adapter.h"

namespace qzsim {

namespace {

constexpr int kTickMs = 20;           // cadence and paced keys advance at this rate
constexpr size_t kMaxClients = 16;
constexpr size_t kMaxLine = 4096;

struct Client {
    int fd = -1;
    std::string input;
    bool watching = false;
    uint64_t seenSeq = 0;
};

bool FillAddress(const std::string& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SendAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Only the user who runs the adapter may operate it.
bool SameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

bool ControlServer::Start(const std::string& path, Adapter& adapter)
{
    if (path.empty() || Running()) return false;
    sockaddr_un addr;
    if (!FillAddress(path, &addr)) return false;

    // A live adapter already answers there: leave it alone.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    if (live) {
        std::fprintf(stderr, "QzIpSys: control socket %s is in use; no control for this adapter\n",
                     path.c_str());
        return false;
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
        ::unlink(path.c_str());  // stale socket of an adapter that is gone
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_path = path;
    m_listenFd = fd;
    m_stop = false;
    m_thread = std::thread([this, &adapter] { Serve(adapter); });
    return true;
}

void ControlServer::Stop()
{
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(m_path.c_str());
}

void ControlServer::Serve(Adapter& adapter)
{
    std::vector<Client> clients;
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), kTickMs);

        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (clients.size() >= kMaxClients || !SameUser(fd))
                    ::close(fd);
                else
                    clients.push_back(Client{fd, {}, false, 0});
            }
        }

        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            if (i + 1 >= fds.size() || fds[i + 1].fd != c.fd) continue;
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[512];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            c.input.append(buf, static_cast<size_t>(n));
            size_t eol;
            while (c.fd >= 0 && (eol = c.input.find('\n')) != std::string::npos) {
                std::string line = c.input.substr(0, eol);
                c.input.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string reply;
                if (line == "watch") {
                    c.watching = true;
                    c.seenSeq = adapter.ReadEvents(0, nullptr);
                    reply = "ok watching\n";
                } else {
                    reply = adapter.Command(line) + "\n\n";
                }
                if (!SendAll(c.fd, reply)) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            if (c.fd >= 0 && c.input.size() > kMaxLine) {  // no line end in sight
                SendAll(c.fd, "error: line too long\n\n");
                ::close(c.fd);
                c.fd = -1;
            }
        }

        adapter.Tick();
        for (Client& c : clients) {
            if (c.fd < 0 || !c.watching) continue;
            std::vector<std::string> lines;
            c.seenSeq = adapter.ReadEvents(c.seenSeq, &lines);
            std::string text;
            for (const auto& l : lines) text += l + "\n";
            if (!text.empty() && !SendAll(c.fd, text)) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    for (Client& c : clients) ::close(c.fd);
}

}  // namespace qzsim
