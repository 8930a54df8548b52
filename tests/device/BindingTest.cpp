// The driver binding against stand-in libraries named libQzIpSys.so. Each
// test executable finds a different stand-in through its RUNPATH:
//   KR_BINDING_CASE 0: a library with the entry point,
//   KR_BINDING_CASE 1: no library at all,
//   KR_BINDING_CASE 2: a library without the entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeGate.h"
#include "device/QzIpApi.h"
#include "platform/Platform.h"
#include "platform/Ui.h"

namespace {

// Only MessageBox records anything. Every other method returns null, 0 or false, or does nothing.
// ExitProcess aborts instead of returning, which keeps its [[noreturn]] promise and ends the whole
// test run.
class RecordingUi final : public platform::IUi {
public:
    // One MessageBox call as received. The owner pointer is only compared with null.
    struct Box {
        platform::IWindow* owner;
        std::string text;
        std::string caption;
    };
    // Kept in call order. The load-failure test expects exactly one entry.
    std::vector<Box> boxes;

    // No window is ever created, so any caller receives null.
    std::unique_ptr<platform::IWindow> CreateDialogWindow(const platform::DialogTemplate&, platform::IWindowProc&,
                                                          platform::IWindow*) override
    {
        return nullptr;
    }
    int RunModal(platform::IWindow&) override { return 0; }
    void MessageBox(platform::IWindow* owner, const std::string& text, const std::string& caption) override
    {
        boxes.push_back({owner, text, caption});
    }
    bool TrayAvailable() const override { return false; }
    bool TrayAdd(platform::IWindow&, int, const std::string&, platform::MessageId) override { return false; }
    void TrayModify(int) override {}
    void TrayDelete() override {}
    int TrayIcon() const override { return 0; }
    void TrackPopupMenu(const platform::MenuTemplate&, platform::Point, platform::IWindow&) override {}
    platform::Point CursorPos() const override { return {}; }
    // Reports the single-instance claim as granted every time.
    bool ClaimSingleInstance(const std::string&) override { return true; }
    [[noreturn]] void ExitProcess(int) override { std::abort(); }
};

// Installs a recording ui for one test.
class UiScope {
public:
    // Copies the installed services, replaces only the ui and installs the copy, so every other
    // service keeps its current value.
    UiScope()
    {
        platform::Services services = platform::Get();
        services.ui = &ui;
        platform::Install(services);
    }
    // Sets the ui back to null rather than to what the constructor found. This is what lets
    // WithoutAUiNoBoxAndStillZero expect a null ui whichever test ran before it.
    ~UiScope()
    {
        platform::Services services = platform::Get();
        services.ui = nullptr;
        platform::Install(services);
    }
    // The installed services hold this member's address only until the destructor clears it.
    RecordingUi ui;
};

// Compared byte for byte with the box text, including the space before the embedded newline.
constexpr const char* kLoadFailedText = "Can't load qzipsys.dll. Please reinstall \nyour software and try again.";

// RTLD_NOLOAD makes dlopen return a handle only when the library is already mapped, without
// loading it. The reference this takes is dropped at once, so the check leaves residency
// unchanged.
bool LibraryResident()
{
    void* handle = dlopen(qz::kLibraryName, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

#if KR_BINDING_CASE == 0

using FakeSetHandler = void (*)(QzIpSysCallFn);

// Loads the stand-in through the binding and routes its entry to a
// recording gate.
class LoadedDriver : public ::testing::Test {
protected:
    // The order matters. The binding loads the library first. This test then takes its own handle
    // to reach the setter, and only after the gate exists is its Entry installed, so no call can
    // reach a missing gate.
    void SetUp() override
    {
        ASSERT_EQ(LoadDriver(), 1);
        // Finds the library LoadDriver left mapped and adds a reference to it. The test stops here
        // if nothing is mapped.
        m_self = dlopen(qz::kLibraryName, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(m_self, nullptr);
        // FakeQzIpSys_SetHandler is exported by the library found in this build case. A null
        // result stops the test before any handler is set.
        m_setHandler = reinterpret_cast<FakeSetHandler>(dlsym(m_self, "FakeQzIpSys_SetHandler"));
        ASSERT_NE(m_setHandler, nullptr);
        // Calls go through the loaded library's entry to the gate.
        m_gate = std::make_unique<fake::FakeGate>(false);
        // The gate was built unbound, so calls arrive only through the loaded library's entry and
        // this handler.
        m_setHandler(&fake::FakeGate::Entry);
    }
    // Reverses SetUp. The handler is unhooked before the gate is destroyed so the library never
    // calls a freed gate, and this test's reference goes before the binding's own. Each step is
    // guarded because an ASSERT in SetUp may have stopped it early.
    void TearDown() override
    {
        if (m_setHandler) m_setHandler(nullptr);
        m_gate.reset();
        if (m_self) dlclose(m_self);
        UnloadDriver();
    }
    std::unique_ptr<fake::FakeGate> m_gate;
    // Still null when SetUp stopped before dlopen; TearDown checks it.
    void* m_self = nullptr;
    FakeSetHandler m_setHandler = nullptr;
};

// Register 9 is scripted and 8 is not. An unscripted read leaves the caller's byte alone, so the 0
// for register 8 is the binding's own starting value. Both reads still appear in the trace.
TEST_F(LoadedDriver, SlicReadOfAnUnfilledRegisterIsZero)
{
    m_gate->SetSlic(9, {0x5A});
    EXPECT_EQ(SlicReadReg(8), 0);
    EXPECT_EQ(SlicReadReg(9), 0x5A);
    EXPECT_EQ(m_gate->Trace(), (std::vector<std::string>{"slic.r 8", "slic.r 9"}));
}

// 0x88 is above 127, so read as a signed byte it is -120. Each key gives two calls, with second
// argument 0 and then 1.
TEST_F(LoadedDriver, InjectKeyPassesASignedBytePressThenRelease)
{
    InjectKey(0x88);
    InjectKey(0x35);
    EXPECT_EQ(m_gate->Trace(), (std::vector<std::string>{"key -120 0", "key -120 1", "key 53 0", "key 53 1"}));
}

TEST_F(LoadedDriver, SetGpioReadsLevelsAndEnablesThenWritesLevelsFirst)
{
    struct Row {
        uint8_t mask;
        int on;
        uint8_t levels, enables;
        std::vector<std::string> trace;
    };
    // Levels in 18 are cleared or set by the mask according to `on`, and enables in 19 always gain
    // the mask. For example, mask 0x20 with on 0 turns 0xFF into 0xDF and 0x00 into 0x20. With on
    // 7, which counts as on, 0x80 becomes 0x83 in both registers.
    const Row rows[] = {
        {0x20, 0, 0xFF, 0x00, {"usb.r 18", "usb.r 19", "usb.w 18=DF", "usb.w 19=20"}},
        {0x20, 1, 0x00, 0x01, {"usb.r 18", "usb.r 19", "usb.w 18=20", "usb.w 19=21"}},
        {0x03, 7, 0x80, 0x80, {"usb.r 18", "usb.r 19", "usb.w 18=83", "usb.w 19=83"}},
    };
    for (const Row& row : rows) {
        m_gate->ClearTrace();
        m_gate->SetUsb(18, {row.levels});
        m_gate->SetUsb(19, {row.enables});
        EXPECT_EQ(UsbSetGpio(row.mask, row.on), 1);
        EXPECT_EQ(m_gate->Trace(), row.trace) << "mask " << int(row.mask) << " on " << row.on;
    }
}

// Both reads fail, so the gate fills no byte and the binding's buffers stay 0. Each write is
// therefore just 0, with 0x20 ORed in, even though the scripts hold 0xFF.
TEST_F(LoadedDriver, SetGpioWithFailingReadsStillReturnsOneAndTreatsThemAsZero)
{
    m_gate->SetUsb(18, {0xFF});
    m_gate->SetUsb(19, {0xFF});
    m_gate->FailWhen("usb.r");
    EXPECT_EQ(UsbSetGpio(0x20, 1), 1);
    EXPECT_EQ(m_gate->Trace(), (std::vector<std::string>{"usb.r 18", "usb.r 19", "usb.w 18=20", "usb.w 19=20"}));
}

// The result is register 18 ANDed with the argument: 0xA5 & 0x24 = 0x24 and 0xA5 & 0x02 = 0. Once
// the read fails, even mask 0xFF gives 0.
TEST_F(LoadedDriver, GetGpioMasksRegister18)
{
    m_gate->SetUsb(18, {0xA5});
    EXPECT_EQ(UsbGetGpio(0x24), 0x24);
    EXPECT_EQ(UsbGetGpio(0x02), 0x00);
    m_gate->FailWhen("usb.r 18");
    EXPECT_EQ(UsbGetGpio(0xFF), 0x00);
}

// A burst is a single transfer call whose count and length both equal the byte count. The gate
// copies count bytes, so the whole 0..241 pattern must arrive intact.
TEST_F(LoadedDriver, BurstOf242BytesCarriesCountAndLength242)
{
    std::vector<uint8_t> data(242);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(UsbWriteBurst(10, data.data(), 242), 1);
    auto calls = m_gate->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, qz::CODE_USB_TRANSFER);
    EXPECT_EQ(calls[0].block.request, qz::USB_REQUEST_BURST);
    EXPECT_EQ(calls[0].block.reg, 10);
    EXPECT_EQ(calls[0].block.count, 242);
    EXPECT_EQ(calls[0].block.length, 242u);
    EXPECT_EQ(calls[0].block.direction, qz::USB_DIR_WRITE);
    EXPECT_EQ(calls[0].block.marker, qz::USB_WRITE_MARKER);
    EXPECT_EQ(calls[0].data, data);
}

// Reads must carry marker 0 and writes USB_WRITE_MARKER. The gate traces any other marker as
// usb.bad, so the two expected trace lines also show both blocks were well formed.
TEST_F(LoadedDriver, SingleTransfersCarryTheMarkerOnlyOnWrites)
{
    uint8_t value = 0;
    m_gate->SetUsb(15, {0x20});
    EXPECT_EQ(UsbReadReg(15, &value), 1);
    EXPECT_EQ(value, 0x20);
    EXPECT_EQ(UsbWriteReg(200, 0x7E), 1);
    auto calls = m_gate->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].block.marker, 0);
    EXPECT_EQ(calls[0].block.direction, qz::USB_DIR_READ);
    EXPECT_EQ(calls[1].block.marker, 0xA5);
    EXPECT_EQ(calls[1].block.reg, 200);
    EXPECT_EQ(m_gate->Trace(), (std::vector<std::string>{"usb.r 15", "usb.w 200=7E"}));
}

// Each row runs against a cleared trace and must leave exactly one line. Codes without their own
// format show as "code <code> <arg> <param>". The final check shows that a 0 from the gate reaches
// the caller.
TEST_F(LoadedDriver, OperationsPassArgumentsCutAndResultsBack)
{
    struct Row {
        const char* what;
        std::function<int32_t()> op;
        std::string line;
    };
    const Row rows[] = {
        {"slic write", [] { return SlicWriteReg(64, 0x01); }, "slic.w 64=01"},
        {"indirect", [] { return SlicWriteIndirect(20, 0x8000); }, "slic.iw 20=8000"},
        {"switch off", [] { return SwitchOff(); }, "switch off"},
        {"switch on", [] { return SwitchOn(); }, "switch on"},
        {"prepare", [] { return PcpPrepare(); }, "pcp prepare"},
        {"mode", [] { return PcpSetLineMode(1); }, "pcp mode 1"},
        {"close", [] { return CloseDevice(); }, "code 1 0 0"},
        {"unregister", [] { return UnregisterWindow(); }, "code 17 0 0"},
        {"close mixer", [] { return CloseMixer(); }, "code 32 0 0"},
        {"device change", [] { return ForwardDeviceChange(0x8000, 77); }, "code 18 32768 77"},
        {"mixer change", [] { return ForwardMixerChange(5, -3); }, "code 45 5 -3"},
    };
    for (const Row& row : rows) {
        m_gate->ClearTrace();
        EXPECT_EQ(row.op(), 1) << row.what;
        EXPECT_EQ(m_gate->Trace(), std::vector<std::string>{row.line}) << row.what;
    }
    m_gate->FailWhen("slic.w");
    EXPECT_EQ(SlicWriteReg(64, 1), 0);
}

// The product id arrives through the pointer in param while arg carries a nonzero value. Events
// come one per call, and an empty queue gives 0. The last three calls must pass the caller's
// pointers through unchanged, compared by address.
TEST_F(LoadedDriver, ProductIdEventAndPointerArguments)
{
    m_gate->SetProductId(50076);
    int32_t id = 0;
    QueryProductId(&id);
    EXPECT_EQ(id, 50076);
    auto calls = m_gate->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].arg, 0) << "the module handle goes in arg";

    m_gate->QueueEvents({257});
    int32_t event = -1;
    EXPECT_EQ(GetPhoneEvent(&event), 1);
    EXPECT_EQ(event, 257);
    EXPECT_EQ(GetPhoneEvent(&event), 0);

    QzWindowSink sink{};
    qz::MixerBlock mixer{};
    std::strcpy(mixer.name, "USB");
    const char* name = "USB Internet Phone By";
    m_gate->ClearTrace();
    RegisterWindow(&sink);
    SelectAudioDevice(name);
    OpenMixer(&mixer);
    calls = m_gate->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].code, qz::CODE_REGISTER_WINDOW);
    EXPECT_EQ(calls[0].arg, reinterpret_cast<intptr_t>(&sink));
    EXPECT_EQ(calls[1].code, qz::CODE_SELECT_AUDIO_DEVICE);
    EXPECT_EQ(calls[1].param, reinterpret_cast<intptr_t>(name));
    EXPECT_EQ(calls[2].code, qz::CODE_OPEN_MIXER);
    EXPECT_EQ(calls[2].param, reinterpret_cast<intptr_t>(&mixer));
}

// LoadDriver takes one reference and this test a second. The two UnloadDriver calls may release
// only one of them, so the library stays resident until the test's own dlclose drops the last.
TEST(DriverUnload, TwiceFreesTheLibraryOnce)
{
    // Our own reference keeps the library resident unless the binding frees
    // more references than it took.
    ASSERT_EQ(LoadDriver(), 1);
    void* own = dlopen(qz::kLibraryName, RTLD_NOW | RTLD_NOLOAD);  // one more reference
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(IsDriverBound());
    UnloadDriver();
    EXPECT_FALSE(IsDriverBound());
    UnloadDriver();
    EXPECT_TRUE(LibraryResident());
    dlclose(own);
    EXPECT_FALSE(LibraryResident());
}

// After the unload, zero results and an empty trace show the operations return without reaching
// any entry.
TEST(DriverUnload, OperationsAfterUnloadCallNothing)
{
    ASSERT_EQ(LoadDriver(), 1);
    UnloadDriver();
    fake::FakeGate gate(false);
    EXPECT_EQ(SlicReadReg(1), 0);
    EXPECT_EQ(SlicWriteReg(1, 1), 0);
    EXPECT_EQ(UsbGetGpio(0xFF), 0);
    InjectKey(0x31);
    EXPECT_TRUE(gate.Trace().empty());
}

#else  // the library or its entry point is missing

// In case 1 a library already found on the search path would defeat the test, hence the skip. A
// failed load must show one box with no owner and an empty caption, and leave nothing bound or
// mapped. Afterwards the operations return their fixed results, with UsbSetGpio still giving 1,
// and id is never written.
TEST(DriverLoadFailure, ShowsTheMessageUnloadsAndCallsNothing)
{
    if (KR_BINDING_CASE == 1 && LibraryResident()) GTEST_SKIP() << "a libQzIpSys.so is on LD_LIBRARY_PATH";
    UiScope scope;
    EXPECT_EQ(LoadDriver(), 0);
    ASSERT_EQ(scope.ui.boxes.size(), 1u);
    EXPECT_EQ(scope.ui.boxes[0].text, kLoadFailedText);
    EXPECT_EQ(scope.ui.boxes[0].caption, "");
    EXPECT_EQ(scope.ui.boxes[0].owner, nullptr);
    EXPECT_FALSE(IsDriverBound());
    EXPECT_FALSE(LibraryResident()) << "the library must be freed";

    EXPECT_EQ(SlicReadReg(8), 0);
    EXPECT_EQ(UsbSetGpio(0x20, 1), 1);
    EXPECT_EQ(UsbGetGpio(0xFF), 0);
    EXPECT_EQ(PcpSetLineMode(1), 0);
    int32_t id = 7;
    EXPECT_EQ(QueryProductId(&id), 0);
    EXPECT_EQ(id, 7) << "nothing reached a library";
    UnloadDriver();  // harmless when nothing is loaded
}

// Has no UiScope. With a null ui the failure shows no box, yet LoadDriver still returns 0.
TEST(DriverLoadFailure, WithoutAUiNoBoxAndStillZero)
{
    if (KR_BINDING_CASE == 1 && LibraryResident()) GTEST_SKIP() << "a libQzIpSys.so is on LD_LIBRARY_PATH";
    EXPECT_EQ(platform::Get().ui, nullptr);
    EXPECT_EQ(LoadDriver(), 0);
    EXPECT_FALSE(IsDriverBound());
}

#endif

}  // namespace
