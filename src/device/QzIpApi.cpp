/*
 * Loads the driver library at run time, resolves its single entry point and wraps each function
 * code of that gate in a typed call. Every wrapper goes through Call, which answers 0 without
 * reaching the library while no entry is bound, so calls made before LoadDriver or after
 * UnloadDriver just fail. The bridge-chip register helpers build a ten-byte transfer header and
 * use the same USB transfer code. UsbSetGpio and UsbGetGpio are read-modify-write sequences on top
 * of those helpers. No function here takes g_deviceLock.
 */
#include "device/QzIpApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "chips/UsbBridgeRegisters.h"
#include "platform/Platform.h"
#include "platform/Ui.h"

namespace {

// The loaded library (null while not loaded) and its entry point (null while
// not resolved). The entry is read by the monitor thread too.
void* g_module = nullptr;
// Stored with release after dlsym and loaded with acquire in Call, so a thread that sees a
// non-null entry also sees the resolved library; UnloadDriver clears it before dlclose.
std::atomic<QzIpSysCallFn> g_entry{nullptr};

constexpr const char* kLoadFailedText = "Can't load qzipsys.dll. Please reinstall \nyour software and try again.";

int32_t Call(int32_t code, intptr_t arg, intptr_t param)
{
    // The entry is copied once, so the null check and the call use the same value even if another
    // thread clears it meanwhile.
    QzIpSysCallFn entry = g_entry.load(std::memory_order_acquire);
    if (!entry) return 0;
    return entry(code, arg, param);
}

// Narrowing helpers: a byte argument keeps its low 8 bits and a word its low 16, so 0x1234 passed
// through Byte gives 0x34.
intptr_t Byte(uint32_t value) { return static_cast<intptr_t>(value & 0xFFu); }
intptr_t Word(uint32_t value) { return static_cast<intptr_t>(value & 0xFFFFu); }
intptr_t Address(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Header bytes 0 to 9 of a register transfer on the bridge chip.
struct TransferHeader {
    uint8_t bytes[10] = {};
    // Bytes 1 to 3, 5 and 7 stay zero from the initializer, so register and count go out as 16-bit
    // values whose high byte is 0; only a write sets byte 9.
    TransferHeader(uint8_t request, uint8_t reg, uint8_t count, uint8_t direction)
    {
        bytes[0] = request;
        bytes[4] = reg;  // register, 16-bit little-endian
        bytes[6] = count;  // count, 16-bit little-endian
        bytes[8] = direction;
        bytes[9] = direction == qz::USB_DIR_WRITE ? qz::USB_WRITE_MARKER : 0;
    }
};

// dlopen searches the RUNPATH of its caller. When a run-time layer wraps
// dlopen (ThreadSanitizer does), the caller is that layer, not the program,
// and the program's own RUNPATH would be skipped: walk the program's search
// list (LD_LIBRARY_PATH, RUNPATH, system directories) ourselves then.
void* OpenFromProgramSearchPath()
{
    // dlopen(nullptr) gives a handle to the program itself, whose search list dlinfo reports; the
    // handle is closed again before returning.
    void* program = dlopen(nullptr, RTLD_NOW);
    if (!program) return nullptr;
    void* found = nullptr;
    Dl_serinfo sizes;
    // The first dlinfo call only fills in the needed size and entry count. The second needs a
    // buffer of that size whose header already carries those values, which is why sizes is copied
    // into the storage first.
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &sizes) == 0 && sizes.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> storage(sizes.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        *info = sizes;
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            // The first directory that yields a loadable library ends the search.
            for (unsigned i = 0; i < info->dls_cnt && !found; ++i) {
                const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + qz::kLibraryName;
                found = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            }
        }
    }
    dlclose(program);
    return found;
}

// The simulated library installed beside the program, found after every
// library of the normal search (the installed program has no RUNPATH).
void* OpenBesideProgram()
{
    char exe[4096];
    // readlink does not terminate its result, hence the size minus one and the explicit length; a
    // path without a slash gives up.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return nullptr;
    std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    path.resize(slash + 1);
    path += qz::kLibraryName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

int LoadDriver()
{
    // Three tries in order: the normal search by bare name, the program's own search list, then
    // the program's directory. A library that is found but lacks the entry still fails below.
    g_module = dlopen(qz::kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!g_module) g_module = OpenFromProgramSearchPath();
    if (!g_module) g_module = OpenBesideProgram();
    if (g_module) {
        auto entry = reinterpret_cast<QzIpSysCallFn>(dlsym(g_module, qz::kEntryName));
        g_entry.store(entry, std::memory_order_release);
    }
    // Success needs both the module and the entry. Otherwise the message is shown only when a UI
    // is present, and UnloadDriver closes a module that was opened without an entry.
    if (g_module && g_entry.load(std::memory_order_relaxed)) return 1;

    if (platform::IUi* ui = platform::Get().ui) ui->MessageBox(nullptr, kLoadFailedText, "");
    UnloadDriver();
    return 0;
}

void UnloadDriver()
{
    if (!g_module) return;
    // The entry is cleared before dlclose, so Call stops using it before its code goes away. With
    // no module loaded this returns early, which leaves a test binding in place.
    g_entry.store(nullptr, std::memory_order_release);
    dlclose(g_module);
    g_module = nullptr;
}

void BindDriverEntryForTest(QzIpSysCallFn entry) { g_entry.store(entry, std::memory_order_release); }

bool IsDriverBound() { return g_entry.load(std::memory_order_acquire) != nullptr; }

int32_t QueryProductId(int32_t* id) { return Call(qz::CODE_QUERY_PRODUCT_ID, Address(g_module), Address(id)); }

int32_t CloseDevice() { return Call(qz::CODE_CLOSE_DEVICE, 0, 0); }

int32_t UsbTransfer(const uint8_t header[10], uint32_t length, uint8_t* buffer)
{
    qz::UsbRequestBlock block{};
    static_assert(offsetof(qz::UsbRequestBlock, length) == 12, "length at offset 12");
    // The first ten bytes of the block come from the header. The static_assert pins length at
    // offset 12, so bytes 10 and 11 keep the zeros of the value initialisation.
    std::memcpy(&block, header, 10);
    block.length = length;
    block.buffer = buffer;
    return Call(qz::CODE_USB_TRANSFER, 0, Address(&block));
}

uint8_t SlicReadReg(uint8_t reg)
{
    uint8_t value = 0;
    // The driver's answer is dropped, so a failed read returns the 0 that value started as.
    Call(qz::CODE_SLIC_READ_REG, Byte(reg), Address(&value));
    return value;
}

int32_t SlicReadRegChecked(uint8_t reg, uint8_t* value)
{
    *value = 0;
    return Call(qz::CODE_SLIC_READ_REG, Byte(reg), Address(value));
}

int32_t SlicWriteReg(uint8_t reg, uint8_t value) { return Call(qz::CODE_SLIC_WRITE_REG, Byte(reg), Byte(value)); }

int32_t SlicWriteIndirect(uint8_t reg, uint16_t value)
{
    return Call(qz::CODE_SLIC_WRITE_INDIRECT, Byte(reg), Word(value));
}

int32_t GetPhoneEvent(int32_t* event) { return Call(qz::CODE_GET_PHONE_EVENT, 0, Address(event)); }

void InjectKey(uint8_t key)
{
    // The key travels as a signed byte: 0x88 arrives as -120.
    const intptr_t arg = static_cast<int8_t>(key);
    // The same signed argument goes out twice, once per param value.
    Call(qz::CODE_INJECT_KEY, arg, 0);
    Call(qz::CODE_INJECT_KEY, arg, 1);
}

int32_t RegisterWindow(QzWindowSink* window) { return Call(qz::CODE_REGISTER_WINDOW, Address(window), 0); }

int32_t UnregisterWindow() { return Call(qz::CODE_UNREGISTER_WINDOW, 0, 0); }

int32_t ForwardDeviceChange(uintptr_t wParam, intptr_t lParam)
{
    return Call(qz::CODE_FORWARD_DEVICE_CHANGE, static_cast<intptr_t>(wParam), lParam);
}

int32_t SelectAudioDevice(const char* name) { return Call(qz::CODE_SELECT_AUDIO_DEVICE, 0, Address(name)); }

int32_t SwitchOff() { return Call(qz::CODE_SWITCH_OFF, 0, 0); }
int32_t SwitchOn() { return Call(qz::CODE_SWITCH_ON, 0, 0); }
int32_t PcpPrepare() { return Call(qz::CODE_PCP_PREPARE, 0, 0); }
int32_t PcpSetLineMode(int32_t mode) { return Call(qz::CODE_PCP_SET_LINE_MODE, mode, 0); }

int32_t OpenMixer(qz::MixerBlock* block) { return Call(qz::CODE_OPEN_MIXER, 0, Address(block)); }
int32_t CloseMixer() { return Call(qz::CODE_CLOSE_MIXER, 0, 0); }

int32_t ForwardMixerChange(uintptr_t wParam, intptr_t lParam)
{
    return Call(qz::CODE_FORWARD_MIXER_CHANGE, static_cast<intptr_t>(wParam), lParam);
}

int32_t UsbReadReg(uint8_t reg, uint8_t* value)
{
    const TransferHeader header(qz::USB_REQUEST_SINGLE, reg, 1, qz::USB_DIR_READ);
    return UsbTransfer(header.bytes, 1, value);
}

int32_t UsbWriteReg(uint8_t reg, uint8_t value)
{
    const TransferHeader header(qz::USB_REQUEST_SINGLE, reg, 1, qz::USB_DIR_WRITE);
    return UsbTransfer(header.bytes, 1, &value);
}

int32_t UsbWriteBurst(uint8_t reg, const uint8_t* data, uint8_t count)
{
    const TransferHeader header(qz::USB_REQUEST_BURST, reg, count, qz::USB_DIR_WRITE);
    // The library only reads a write buffer.
    return UsbTransfer(header.bytes, count, const_cast<uint8_t*>(data));
}

int32_t UsbSetGpio(uint8_t mask, int on)
{
    uint8_t levels = 0;
    // Both registers are read before either write, and a failed read leaves 0 to be merged. The
    // level is written first, then the pin's enable bit, and 1 is returned whatever the transfers
    // answered. Example: levels 0x05, mask 0x20 and on give 0x25.
    UsbReadReg(usb::REG_GPIO_LEVELS, &levels);
    uint8_t enables = 0;
    UsbReadReg(usb::REG_GPIO_ENABLES, &enables);
    UsbWriteReg(usb::REG_GPIO_LEVELS, on ? static_cast<uint8_t>(levels | mask) : static_cast<uint8_t>(levels & ~mask));
    UsbWriteReg(usb::REG_GPIO_ENABLES, static_cast<uint8_t>(enables | mask));
    return 1;
}

uint8_t UsbGetGpio(uint8_t mask)
{
    uint8_t levels = 0;
    UsbReadReg(usb::REG_GPIO_LEVELS, &levels);
    return static_cast<uint8_t>(levels & mask);
}
