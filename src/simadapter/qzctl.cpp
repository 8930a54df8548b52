// qzctl: operates the simulated adapter's telephone and PSTN line and shows
// what the adapter does, through the control socket of libQzIpSys.so.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "simadapter/SocketPath.h"

namespace {

void Usage(FILE* out)
{
    std::fputs(
        "usage: qzctl <command>\n"
        "  lift                     lift the handset\n"
        "  hangup                   put the handset down\n"
        "  dial <keys>              dial digits, * and # (DTMF, paced like a person)\n"
        "  key <name>               press a keypad handset key: 0-9 star hash func1 func2 enter back\n"
        "  pstn-ring on|off         ringing on the PSTN line\n"
        "  pstn-line busy|idle      the PSTN line in use by another set\n"
        "  unplug                   pull the adapter out\n"
        "  plug [product]           plug it (or another product number) in\n"
        "  reset-chip               the line chip loses its configuration\n"
        "  fail <percent>           let that share of transfers fail\n"
        "  transfer-us <us>         time one transfer takes\n"
        "  status                   hook, bell, line mode, PSTN and display\n"
        "  watch                    print what the adapter does as it happens\n"
        "The socket is $QZSIM_SOCKET, else $XDG_RUNTIME_DIR/qzsim.sock, else /tmp/qzsim-<uid>.sock.\n"
        "An adapter that does not answer within $QZCTL_TIMEOUT seconds (default 5) is given up.\n",
        out);
}

using Clock = std::chrono::steady_clock;

constexpr long kDefaultTimeoutS = 5;
// Pause between connection attempts while the server's queue is full.
constexpr auto kConnectRetry = std::chrono::milliseconds(50);

// $QZCTL_TIMEOUT in seconds, 1 to 3600; anything else keeps the default.
std::chrono::milliseconds Timeout()
{
    long s = kDefaultTimeoutS;
    if (const char* text = std::getenv("QZCTL_TIMEOUT")) {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        // The whole string must be a number: "10s" or "0" keep the default of 5 s.
        if (end != text && *end == '\0' && v >= 1 && v <= 3600) s = v;
    }
    return std::chrono::seconds(s);
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0, so a deadline that has passed makes poll return at once.
    return left > 0 ? static_cast<int>(left) : 0;
}

// -1: nobody listens there; -2: the adapter is there but takes no
// connection before the deadline (its queue stays full).
int Connect(const std::string& path, Clock::time_point deadline)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        const int err = errno;
        ::close(fd);
        // With a non-blocking socket, EAGAIN means the listener is there but its queue is full, so
        // only that case is retried. A missing or refused socket fails at once.
        if (err != EAGAIN) return -1;
        // Returns -2 once the deadline passes with the queue still full; otherwise it waits
        // kConnectRetry and tries again.
        if (RemainingMs(deadline) == 0) return -2;
        std::this_thread::sleep_for(kConnectRetry);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // No arguments prints usage to stderr and exits with 2. -h or --help prints it to stdout and
    // exits with 0.
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // The server reads one command per line, so an embedded line break would split it into
        // separate commands. The arguments are joined with single spaces, so "dial" and "12#"
        // become "dial 12#".
        if (std::strpbrk(argv[i], "\r\n")) {
            std::fputs("qzctl: arguments may not contain line breaks\n", stderr);
            return 2;
        }
        if (i > 1) line += ' ';
        line += argv[i];
    }
    // Only the exact line "watch" streams; "watch x" is sent as an ordinary command.
    const bool watch = line == "watch";

    const auto timeout = Timeout();
    const auto deadline = Clock::now() + timeout;
    const long timeoutS = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    const std::string path = qzsim::ControlSocketPath();
    const int fd = Connect(path, deadline);
    if (fd == -2) {
        std::fprintf(stderr, "qzctl: the adapter at %s took no connection within %ld s\n", path.c_str(), timeoutS);
        return 2;
    }
    if (fd < 0) {
        std::fprintf(stderr,
                     "qzctl: no simulated adapter answers at %s\n"
                     "(it serves its socket once a program has loaded libQzIpSys.so and called it)\n",
                     path.empty() ? "(socket turned off)" : path.c_str());
        return 2;
    }
    line += '\n';
    // The line is far below the socket's buffer: it goes at once or not at all.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "qzctl: cannot send: %s\n", std::strerror(errno));
        ::close(fd);
        return 2;
    }

    // Replies end with an empty line; a watch streams until the adapter goes.
    std::string pending;
    bool first = true;
    bool failed = false;
    bool timedOut = false;
    char buf[1024];
    for (;;) {
        // A watch streams for as long as it runs; everything else, and the
        // watch's first answer, must come before the deadline.
        const bool bounded = !watch || first;
        pollfd p{fd, POLLIN, 0};
        // A watch waits without limit once its first answer has come; every other wait uses the
        // time left before the one deadline set at the start.
        const int ready = ::poll(&p, 1, bounded ? RemainingMs(deadline) : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // EAGAIN can still come back because the socket is non-blocking. Zero bytes means the
        // adapter closed the connection, and any other error ends the loop as well.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        bool done = false;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string out = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (first) {
                // The first line decides the exit status: a reply starting with "error:" gives
                // exit code 1.
                failed = out.rfind("error:", 0) == 0;
                first = false;
                // The watch's acknowledgement line is swallowed, so that only events are printed.
                if (watch && out == "ok watching") continue;
            }
            // An empty line ends a command's reply, but a watch prints empty lines as they come.
            // Text after the last newline at close is never printed.
            if (!watch && out.empty()) {
                done = true;
                break;
            }
            std::printf("%s\n", out.c_str());
            std::fflush(stdout);
        }
        if (done) break;
    }
    ::close(fd);
    if (timedOut) {
        std::fprintf(stderr, "qzctl: the adapter at %s did not answer within %ld s\n", path.c_str(), timeoutS);
        return 2;
    }
    if (watch) return 0;
    // The flag is still set when the connection closed before any line arrived.
    if (first) {
        std::fputs("qzctl: the adapter closed the connection\n", stderr);
        return 2;
    }
    // 0 for a reply that succeeded, 1 for an error reply; transport failures have already returned
    // 2.
    return failed ? 1 : 0;
}
