// A driver library that stands in front of the real one: it records the
// device's life-cycle calls (register and unregister the window, set the
// line mode, open and close the mixer, close the device) one line per call
// into the file named by KR_GATE_LOG, written at once, and forwards every
// call to the library named by KR_GATE_REAL. The program loads it by name
// from the first folder of LD_LIBRARY_PATH, so nothing in the program
// changes, and the record survives the process ending at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "device/QzIpSysAbi.h"

namespace {

struct Forward {
    QzIpSysCallFn call = nullptr;
    int logFd = -1;

    Forward()
    {
        if (const char* real = std::getenv("KR_GATE_REAL")) {
            if (void* lib = dlopen(real, RTLD_NOW | RTLD_LOCAL))
                call = reinterpret_cast<QzIpSysCallFn>(dlsym(lib, qz::kEntryName));
        }
        if (const char* log = std::getenv("KR_GATE_LOG"))
            logFd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
};

Forward& Gate()
{
    static Forward gate;
    return gate;
}

const char* NameOf(int32_t code)
{
    switch (code) {
    case qz::CODE_CLOSE_DEVICE: return "close-device";
    case qz::CODE_REGISTER_WINDOW: return "register-window";
    case qz::CODE_UNREGISTER_WINDOW: return "unregister-window";
    case qz::CODE_PCP_SET_LINE_MODE: return "set-line-mode";
    case qz::CODE_OPEN_MIXER: return "open-mixer";
    case qz::CODE_CLOSE_MIXER: return "close-mixer";
    default: return nullptr;
    }
}

void Record(const char* name, intptr_t arg, int32_t result)
{
    const int fd = Gate().logFd;
    if (fd < 0) return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %ld -> %d\n", name, static_cast<long>(arg), result);
    if (n > 0) (void)!::write(fd, line, static_cast<size_t>(n));  // one write per line: O_APPEND keeps lines whole
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t QzIpSysCall(int32_t code, intptr_t arg, intptr_t param)
{
    Forward& gate = Gate();
    const int32_t result = gate.call ? gate.call(code, arg, param) : 0;
    if (const char* name = NameOf(code)) Record(name, code == qz::CODE_PCP_SET_LINE_MODE ? arg : 0, result);
    return result;
}
