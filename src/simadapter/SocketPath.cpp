/*
 * Picks the control socket path: QZSIM_SOCKET, then the runtime directory, then /tmp with the user
 * id. An empty result means no socket, either because it is turned off or because the path is too
 * long for sockaddr_un.
 */
#include "simadapter/SocketPath.h"

#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

namespace qzsim {

std::string ControlSocketPath()
{
    std::string path;
    if (const char* env = std::getenv("QZSIM_SOCKET")) {
        path = env;
        if (path == "none" || path == "off") return {};
    }
    // An empty QZSIM_SOCKET falls through to the defaults, and a runtime directory is used only
    // when it is absolute.
    if (path.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && *runtime == '/')
            path = std::string(runtime) + "/qzsim.sock";
        else
            path = "/tmp/qzsim-" + std::to_string(getuid()) + ".sock";
    }
    // A socket address holds at most sizeof(sun_path) - 1 characters.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
    return path;
}

}  // namespace qzsim
