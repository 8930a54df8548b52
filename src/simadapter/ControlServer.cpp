/*
 * Serves the adapter's control on a Unix stream socket from its own thread. Start refuses a path
 * that a live adapter answers on or that is not this user's socket, removes a stale socket, binds
 * it owner-only and launches Serve. Stop sets the flag, joins, then closes and unlinks. Each Serve
 * pass polls the listener and clients for up to one tick, answers whole lines (a "watch" line
 * turns the connection into an event stream), calls adapter.Tick and forwards new events to
 * watchers. Connections are limited by user, count, idle time and line length, and a reserve
 * descriptor answers a client even when descriptors run out.
 */
#include "simadapter/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "simadapter/Adapter.h"

namespace qzsim {

namespace {

// The poll timeout: Tick and event forwarding still run about every 20 ms when no socket is
// readable.
constexpr int kTickMs = 20;           // cadence and paced keys advance at this rate
// Buffered input longer than this with no line end closes the client.
constexpr size_t kMaxLine = 4096;
constexpr int kListenRestMs = 100;    // after an accept that failed unanswered

struct Client {
    int fd = -1;
    std::string input;
    bool watching = false;
    // The last event sequence number already sent to this watcher.
    uint64_t seenSeq = 0;
    uint64_t lastActiveMs = 0;  // connected, or last whole line
};

bool FillAddress(const std::string& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SendAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a peer that has gone away return an error instead of raising SIGPIPE
        // in the process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // A full send buffer is waited on for at most 1 s per stall. A reader that stops
            // draining makes the send fail, so it cannot hold the serving thread indefinitely.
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
    // SO_PEERCRED gives the uid of the connecting process. If it cannot be read, the connection is
    // refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

bool ControlServer::Start(const std::string& path, Adapter& adapter)
{
    // A second Start while the thread runs fails and leaves the first server in place.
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
        // An existing file that is not a socket or not owned by this user is left alone, and Start
        // fails. Only a socket of this user that nobody answers on is removed.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
        ::unlink(path.c_str());  // stale socket of an adapter that is gone
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The umask is process-wide. It is set to 0077 only around bind, so the socket file is created
    // without group or other access, and then restored at once.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_path = path;
    m_listenFd = fd;
    // One descriptor is held in advance so that accept can still succeed once the process hits
    // EMFILE.
    m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_stop = false;
    // The thread keeps `adapter` by reference, so the adapter must outlive Stop.
    m_thread = std::thread([this, &adapter] { Serve(adapter); });
    return true;
}

void ControlServer::SetClock(NowFn now, void* context)
{
    m_now = now;
    m_nowContext = context;
}

uint64_t ControlServer::Now() const
{
    if (m_now) return m_now(m_nowContext);
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ControlServer::Stop()
{
    // Not joinable when Start never succeeded, which makes Stop, and so the destructor, a no-op
    // then.
    if (!m_thread.joinable()) return;
    m_stop = true;
    // The join comes before the listening descriptor is closed, because Serve polls it. The loop
    // sees m_stop within one tick.
    m_thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    if (m_reserveFd >= 0) ::close(m_reserveFd);
    m_reserveFd = -1;
    ::unlink(m_path.c_str());
}

void ControlServer::Serve(Adapter& adapter)
{
    std::vector<Client> clients;
    // After a failed accept that could not be answered the listening socket
    // rests for a while: it stays readable, and polling it again at once
    // would spin.
    auto listenRestUntil = std::chrono::steady_clock::time_point{};

    // Marks the client closed with fd -1 instead of erasing it. Client i then stays at poll slot
    // i+1 until the erase at the end of the pass.
    auto closeClient = [](Client& c, const char* why) {
        if (why) SendAll(c.fd, std::string("error: ") + why + "\n\n");
        ::close(c.fd);
        c.fd = -1;
    };

    auto admit = [&](int fd) {
        if (!SameUser(fd)) {
            ::close(fd);
            return;
        }
        // Only command connections are evicted. With at most 8 watchers among 16 clients, a full
        // set always holds a command connection to close.
        if (clients.size() >= kMaxClients) {
            // Make room by closing the command connection idle the longest,
            // so that idle connections cannot lock commands out.
            Client* oldest = nullptr;
            for (Client& c : clients)
                if (c.fd >= 0 && !c.watching && (!oldest || c.lastActiveMs < oldest->lastActiveMs)) oldest = &c;
            if (!oldest) {
                SendAll(fd, "error: too many connections\n\n");
                ::close(fd);
                return;
            }
            closeClient(*oldest, "closed for a newer connection");
            // Erased at once, so the push below keeps the count at kMaxClients.
            std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        }
        clients.push_back(Client{fd, {}, false, 0, Now()});
    };

    auto acceptOne = [&] {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            return;
        }
        const int err = errno;
        // Transient errors are neither counted nor followed by a rest. The next pass simply polls
        // again.
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) return;
        ++m_acceptFailures;
        if ((err == EMFILE || err == ENFILE) && m_reserveFd >= 0) {
            // Out of descriptors: give the reserve up to tell the waiting
            // client, then take it back.
            ::close(m_reserveFd);
            m_reserveFd = -1;
            // This accept uses the descriptor just freed to take the waiting connection and tell
            // it why it is refused.
            const int late = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (late >= 0) {
                SendAll(late, "error: the adapter has no file descriptor left\n\n");
                ::close(late);
            }
            m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // If the pending connection was drained, the listener needs no rest. Otherwise it is
            // left out of the poll for kListenRestMs.
            if (late >= 0) return;
        }
        listenRestUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenRestMs);
    };

    while (!m_stop) {
        // Retries the reserve if reopening it failed earlier.
        if (m_reserveFd < 0) m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        std::vector<pollfd> fds;
        const bool listening = std::chrono::steady_clock::now() >= listenRestUntil;
        // poll ignores a negative fd. Slot 0 therefore stays the listener while it rests, and
        // client i stays at slot i+1.
        fds.push_back({listening ? m_listenFd : -1, POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), kTickMs);

        if (listening && (fds[0].revents & POLLIN)) acceptOne();

        const uint64_t now = Now();
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            if (c.fd < 0) continue;
            // A client admitted in this pass is not in `fds`, and an eviction shifts indices.
            // Comparing the fd skips both cases.
            const bool polled = i + 1 < fds.size() && fds[i + 1].fd == c.fd;
            if (!polled || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                // Watchers are never timed out. A command client that connected at 5000 ms and
                // sent no whole line is closed on the first pass at 15000 ms or later.
                if (!c.watching && now - c.lastActiveMs >= kIdleMs) closeClient(c, "idle too long");
                continue;
            }
            char buf[512];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                // EAGAIN or EINTR is a read with nothing to take. 0 is an orderly close by the
                // peer.
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                closeClient(c, nullptr);
                continue;
            }
            c.input.append(buf, static_cast<size_t>(n));
            size_t eol;
            // Every whole line received is answered in order. The fd check stops the loop once a
            // send failure or a refused watch closes the client.
            while (c.fd >= 0 && (eol = c.input.find('\n')) != std::string::npos) {
                std::string line = c.input.substr(0, eol);
                c.input.erase(0, eol + 1);
                c.lastActiveMs = now;
                // Lines ending in CRLF are accepted as well.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string reply;
                if (line == "watch") {
                    const auto watchers = std::count_if(clients.begin(), clients.end(),
                                                        [](const Client& o) { return o.fd >= 0 && o.watching; });
                    // The cap applies only to becoming a watcher. A connection that already
                    // watches may send "watch" again, which restarts its stream from the current
                    // event.
                    if (!c.watching && static_cast<size_t>(watchers) >= kMaxWatchers) {
                        closeClient(c, "too many watches");
                        break;
                    }
                    c.watching = true;
                    // ReadEvents with 0 and no output yields the current sequence number, so a new
                    // watcher gets only events raised from now on.
                    c.seenSeq = adapter.ReadEvents(0, nullptr);
                    reply = "ok watching\n";
                } else {
                    // Every command reply ends with an empty line, which tells the client that the
                    // reply is complete.
                    reply = adapter.Command(line) + "\n\n";
                }
                if (!SendAll(c.fd, reply)) closeClient(c, nullptr);
            }
            // Checked after whole lines are taken out, so only an unterminated tail over kMaxLine
            // counts.
            if (c.fd >= 0 && c.input.size() > kMaxLine) closeClient(c, "line too long");  // no line end in sight
        }

        adapter.Tick();
        for (Client& c : clients) {
            if (c.fd < 0 || !c.watching) continue;
            std::vector<std::string> lines;
            // Runs after Tick, so events raised by this pass's commands and by the tick go out in
            // the same pass.
            c.seenSeq = adapter.ReadEvents(c.seenSeq, &lines);
            std::string text;
            for (const auto& l : lines) text += l + "\n";
            if (!text.empty() && !SendAll(c.fd, text)) closeClient(c, nullptr);
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    // On Stop, clients are closed without a message.
    for (Client& c : clients) ::close(c.fd);
}

}  // namespace qzsim
