// The driver library's call gate, as the program and the simulated adapter
// library both see it. 64-bit form: arguments are pointer-sized so that
// addresses and window handles fit; small values keep their 32-bit meaning.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The library's single export.
typedef int32_t (*QzIpSysCallFn)(int32_t code, intptr_t arg, intptr_t param);
int32_t QzIpSysCall(int32_t code, intptr_t arg, intptr_t param);

// What a "window handle" given to the library (code 16, the mixer block)
// points to. `post` may be called from any thread; it queues the message for
// the window's own thread.
struct QzWindowSink {
    void* context;
    void (*post)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
};

}  // extern "C"

namespace qz {

inline constexpr const char* kLibraryName = "libQzIpSys.so";
inline constexpr const char* kEntryName = "QzIpSysCall";

// Function codes of the call gate.
enum Code : int32_t {
    CODE_QUERY_PRODUCT_ID = 0,
    CODE_CLOSE_DEVICE = 1,
    CODE_USB_TRANSFER = 2,
    CODE_SLIC_READ_REG = 3,
    CODE_SLIC_WRITE_REG = 4,
    CODE_SLIC_WRITE_INDIRECT = 6,
    CODE_GET_PHONE_EVENT = 7,
    CODE_INJECT_KEY = 14,
    CODE_REGISTER_WINDOW = 16,
    CODE_UNREGISTER_WINDOW = 17,
    CODE_FORWARD_DEVICE_CHANGE = 18,
    CODE_SELECT_AUDIO_DEVICE = 20,
    CODE_SWITCH_OFF = 22,
    CODE_SWITCH_ON = 23,
    CODE_PCP_PREPARE = 24,
    CODE_PCP_SET_LINE_MODE = 25,
    CODE_OPEN_MIXER = 31,
    CODE_CLOSE_MIXER = 32,
    CODE_FORWARD_MIXER_CHANGE = 45,
};

// Messages the library posts to the registered window (lParam: product number).
inline constexpr uint32_t MSG_DEVICE_ARRIVAL = 1424;
inline constexpr uint32_t MSG_DEVICE_REMOVAL = 1425;

// Code 2: register transfer on the USB bridge chip.
inline constexpr uint8_t USB_REQUEST_SINGLE = 4;  // one byte to or from one register
inline constexpr uint8_t USB_REQUEST_BURST = 5;   // a buffer written byte by byte to one register
inline constexpr uint8_t USB_DIR_WRITE = 0;
inline constexpr uint8_t USB_DIR_READ = 1;
// Every write carries this marker; the library refuses writes without it.
inline constexpr uint8_t USB_WRITE_MARKER = 0xA5;

#pragma pack(push, 1)
struct UsbRequestBlock {
    uint8_t request;    // 0
    uint8_t reserved0;  // 1
    uint16_t value;     // 2
    uint16_t reg;       // 4
    uint16_t count;     // 6
    uint8_t direction;  // 8
    uint8_t marker;     // 9
    uint16_t reserved1; // 10
    uint32_t length;    // 12: the same number as count
    uint8_t* buffer;    // 16: count bytes
};

// Code 31.
struct MixerBlock {
    char name[256];
    QzWindowSink* window;
};
#pragma pack(pop)

static_assert(sizeof(UsbRequestBlock) == 24, "request block is 24 bytes");
static_assert(offsetof(UsbRequestBlock, buffer) == 16, "buffer address at offset 16");
static_assert(sizeof(MixerBlock) == 264, "mixer block is 264 bytes");

}  // namespace qz
