// A stand-in for the driver library in the binding tests: its entry point
// forwards every call to a handler that the test installs.
#include <cstdint>

extern "C" {

typedef int32_t (*FakeHandler)(int32_t code, intptr_t arg, intptr_t param);

namespace {
FakeHandler g_handler = nullptr;
}

__attribute__((visibility("default"))) void FakeQzIpSys_SetHandler(FakeHandler handler) { g_handler = handler; }

#ifndef FAKE_QZIPSYS_NO_ENTRY
__attribute__((visibility("default"))) int32_t QzIpSysCall(int32_t code, intptr_t arg, intptr_t param)
{
    return g_handler ? g_handler(code, arg, param) : 0;
}
#endif

}  // extern "C"
