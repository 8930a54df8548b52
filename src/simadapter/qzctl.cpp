// qzctl: operates the simulated adapter's telephone and PSTN line and shows
// what the adapter does, through the control socket of libQzIpSys.so.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
        "The socket is $QZSIM_SOCKET, else $XDG_RUNTIME_DIR/qzsim.sock, else /tmp/qzsim-<uid>.sock.\n",
        out);
}

int Connect(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (std::strpbrk(argv[i], "\r\n")) {
            std::fputs("qzctl: arguments may not contain line breaks\n", stderr);
            return 2;
        }
        if (i > 1) line += ' ';
        line += argv[i];
    }
    const bool watch = line == "watch";

    const std::string path = qzsim::ControlSocketPath();
    const int fd = Connect(path);
    if (fd < 0) {
        std::fprintf(stderr,
                     "qzctl: no simulated adapter answers at %s\n"
                     "(it serves its socket once a program has loaded libQzIpSys.so and called it)\n",
                     path.empty() ? "(socket turned off)" : path.c_str());
        return 2;
    }
    line += '\n';
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "qzctl: cannot send: %s\n", std::strerror(errno));
        ::close(fd);
        return 2;
    }

    // Replies end with an empty line; a watch streams until the adapter goes.
    std::string pending;
    bool first = true;
    bool failed = false;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        bool done = false;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string out = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (first) {
                failed = out.rfind("error:", 0) == 0;
                first = false;
                if (watch && out == "ok watching") continue;
            }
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
    if (watch) return 0;
    if (first) {
        std::fputs("qzctl: the adapter closed the connection\n", stderr);
        return 2;
    }
    return failed ? 1 : 0;
}
