// Where the simulated adapter's control socket lives: QZSIM_SOCKET, else
// $XDG_RUNTIME_DIR/qzsim.sock, else /tmp/qzsim-<uid>.sock. "none" or "off"
// turn the socket off (empty result).
#pragma once

#include <string>

namespace qzsim {
std::string ControlSocketPath();
}
