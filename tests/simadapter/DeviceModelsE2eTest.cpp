// The program's device models against the simulated adapter library, on a
// virtual clock: what a user does on the telephone arrives as the right
// event and key codes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/models/DeviceCatalogue.h"
#include "device/DeviceLock.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/sim/SimClock.h"
#include "device/QzIpSysAbi.h"
#include "simadapter/QzSim.h"

namespace {

// Casts the opaque pointer back to the SimClock and returns its virtual milliseconds;
// QzSim_SetClock registers it so the library's timers run on the same virtual time as the program.
uint64_t VirtualNow(void* clock) { return static_cast<platform::sim::SimClock*>(clock)->NowMs(); }

// Each test calls Open itself, with its product, before it touches the device; TearDown undoes
// Open in roughly the reverse order, and copes with an Open that stopped early at a failed ASSERT.
class DeviceOnSimAdapter : public ::testing::Test {
protected:
    void Open(int32_t product)
    {
        // The environment is set before QzSim_Reset, which picks it up: the check at the product
        // id shows that QZSIM_PRODUCT is read there, and "none" leaves no control socket being
        // served.
        setenv("QZSIM_SOCKET", "none", 1);
        setenv("QZSIM_PRODUCT", std::to_string(product).c_str(), 1);
        setenv("QZSIM_TRANSFER_US", "0", 1);
        // The program and the library both read m_clock, so Advance moves their time together.
        platform::SetClock(&m_clock);
        QzSim_Reset();
        QzSim_SetClock(&VirtualNow, &m_clock);
        ASSERT_EQ(LoadDriver(), 1) << "libQzIpSys.so beside the test";
        int32_t id = 0;
        QueryProductId(&id);
        // Proves the reset library reports the product taken from QZSIM_PRODUCT.
        ASSERT_EQ(id, product);
        m_device.reset(CreatePhoneDevice(id));
        ASSERT_NE(m_device, nullptr);
        // The lock must exist before Initialize; TearDown destroys it only if it exists, because
        // an ASSERT above may return first.
        g_deviceLock.Create();
        m_device->Initialize();
    }

    void TearDown() override
    {
        // The device goes first while the driver is still loaded, since its destructor still talks
        // to the adapter (the display test sees the display turned off).
        m_device.reset();
        if (g_deviceLock.Exists()) g_deviceLock.Destroy();
        UnloadDriver();
        QzSim_SetClock(nullptr, nullptr);
        platform::SetClock(nullptr);
        unsetenv("QZSIM_PRODUCT");
        unsetenv("QZSIM_TRANSFER_US");
    }

    void Advance(uint64_t ms)
    {
        // Moves the virtual clock forward, then ticks the library so it acts on the new time.
        m_clock.AdvanceTo(m_clock.NowMs() + ms);
        QzSim_Tick();
    }

    void Do(const std::string& command)
    {
        char reply[256];
        // QzSim_Command returns 1 on success; on failure, the reply text is printed beside the
        // command.
        ASSERT_EQ(QzSim_Command(command.c_str(), reply, sizeof reply), 1) << command << ": " << reply;
    }

    // Polls as the monitor thread does; the key of the first event, or -1.
    int NextKey(int polls = 50)
    {
        // Each empty poll moves time on by 20 ms, so the default 50 polls wait one virtual second,
        // and NextKey(3) checks 60 ms of quiet.
        for (int i = 0; i < polls; ++i) {
            if (m_device->PollEvent()) return m_device->GetKey();
            Advance(20);
        }
        return -1;
    }

    QzSimState State()
    {
        // Zero-initialised, so any field GetState leaves unset reads as 0.
        QzSimState s{};
        QzSim_GetState(&s);
        return s;
    }

    platform::sim::SimClock m_clock;
    std::unique_ptr<CPhoneDevice> m_device;
};

// name is used only to name each parameterised case; product selects the simulated adapter.
struct Family {
    const char* name;
    int32_t product;
};

class DeviceFamilies : public DeviceOnSimAdapter, public ::testing::WithParamInterface<Family> {};

TEST_P(DeviceFamilies, LiftDialHangUpAndRing)
{
    const Family f = GetParam();
    Open(f.product);
    EXPECT_EQ(m_device->NeedsMonitorThread(), 1);
    EXPECT_EQ(m_device->IsOffHook(), 0);
    EXPECT_EQ(NextKey(3), -1) << "quiet line";

    Do("lift");
    EXPECT_EQ(NextKey(), KEY_OFF_HOOK);
    EXPECT_EQ(m_device->IsOffHook(), 1);

    Do("dial 5*0#");
    // Digit keys are KEY_0 plus the digit, and star and hash have their own codes; each comes back
    // as its own event, in dialling order.
    const int expected[] = {KEY_0 + 5, KEY_STAR, KEY_0, KEY_HASH};
    for (int key : expected) EXPECT_EQ(NextKey(), key);

    Do("hangup");
    EXPECT_EQ(NextKey(), KEY_ON_HOOK);

    m_device->Ring(1);
    // Ring(1) and Ring(0) switch the simulated bell, which the library state shows straight away.
    EXPECT_EQ(State().bell, 1);
    m_device->Ring(0);
    EXPECT_EQ(State().bell, 0);

    // Lifting while it rings: the ringing stops, the lift is reported.
    m_device->Ring(1);
    Do("lift");
    EXPECT_EQ(NextKey(), KEY_OFF_HOOK);
    // The bell has stopped as a result of the lift alone; the test never called Ring(0) here.
    EXPECT_EQ(State().bell, 0);
}

// Six product ids, one of them given as a bare number; the lambda names each case after
// Family::name.
INSTANTIATE_TEST_SUITE_P(
    LineChipAndPci, DeviceFamilies,
    ::testing::Values(Family{"Qz200Phone", PRODUCT_PHONE_831C},
                      // Started by its driver, not by the program.
                      Family{"Qz200PhoneNoInit", PRODUCT_PHONE_831D},
                      Family{"Qz200PhoneRange", 33373},
                      Family{"Qz200NPhone", PRODUCT_NPHONE_C31C},
                      Family{"Qz200NPcp", PRODUCT_GATEWAY_C39C},
                      Family{"Qz100Phone", PRODUCT_PCI}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceOnSimAdapter, LineChipBringUpLeavesTheChipRunning)
{
    Open(PRODUCT_PHONE_831C);
    // Register values are read straight back from the simulated line chip after Initialize.
    EXPECT_EQ(QzSim_SlicReg(8), 0);
    EXPECT_EQ(QzSim_SlicReg(64), 0x11);
    EXPECT_EQ(QzSim_SlicReg(1), 0x2A) << "pcm select 0";
    EXPECT_EQ(QzSim_SlicReg(22), 3);
    EXPECT_EQ(QzSim_SlicIndirect(20), 0x7EF0) << "ringing oscillator loaded";
    EXPECT_EQ(QzSim_SlicIndirect(104), 0x3BE0);
}

TEST_F(DeviceOnSimAdapter, LineChipModelRecoversAfterAChipReset)
{
    Open(PRODUCT_PHONE_831C);
    Do("reset-chip");
    // After reset-chip, register 8 no longer holds the 0 that bring-up leaves; the single poll
    // below brings the chip up again, and the lift after that proves it works.
    EXPECT_EQ(QzSim_SlicReg(8), 2);
    EXPECT_EQ(NextKey(1), -1);  // this poll finds the chip reset and brings it up again
    EXPECT_EQ(QzSim_SlicReg(8), 0);
    EXPECT_EQ(QzSim_SlicReg(64), 0x11);
    Do("lift");
    EXPECT_EQ(NextKey(), KEY_OFF_HOOK);
}

TEST_F(DeviceOnSimAdapter, NPhoneReportsEveryKeyToTheBridge)
{
    Open(PRODUCT_NPHONE_C31C);
    Do("lift");
    EXPECT_EQ(NextKey(), KEY_OFF_HOOK);
    // lastKeyReport holds the most recent report to the bridge; the count of 2 matches the lift
    // and the digit, one report for each event.
    EXPECT_EQ(State().lastKeyReport, 0x8000);
    Do("dial 4");
    EXPECT_EQ(NextKey(), KEY_0 + 4);
    EXPECT_EQ(State().lastKeyReport, 0x0005);
    EXPECT_EQ(State().keyReports, 2);
}

TEST_F(DeviceOnSimAdapter, GatewayLineModeAndPstnRinging)
{
    Open(PRODUCT_GATEWAY_C39C);
    // The gateway starts in line mode 1; setting LINE_MODE_PSTN shows up as 0 in the state.
    EXPECT_EQ(State().lineMode, 1);
    EXPECT_EQ(m_device->IsPstnRinging(), 0);
    Do("pstn-ring on");
    EXPECT_EQ(m_device->IsPstnRinging(), 1);
    m_device->SetLineMode(LINE_MODE_PSTN);
    EXPECT_EQ(State().lineMode, 0);
    // Once the line is in PSTN mode, PSTN ringing that is already on sounds the telephone's bell.
    EXPECT_EQ(State().bell, 1) << "the PSTN rings the telephone";
    Do("lift");
    // GPIO 0x10 is nonzero while the handset is off hook in PSTN mode, and it drops to 0 after the
    // hang-up.
    EXPECT_NE(UsbGetGpio(0x10), 0) << "line in use";
    Do("pstn-ring off");
    Do("hangup");
    EXPECT_EQ(UsbGetGpio(0x10), 0);
    // A re-initialisation applies the remembered mode again.
    m_device->Initialize();
    EXPECT_EQ(State().lineMode, 0);
}

class KeypadHandsets : public DeviceOnSimAdapter, public ::testing::WithParamInterface<Family> {};

TEST_P(KeypadHandsets, ReportThePressedKeyAndRing)
{
    Open(GetParam().product);
    // Maps the word that the "key" command takes to the code the device must report.
    struct Row { const char* key; int code; };
    const Row rows[] = {{"5", KEY_0 + 5}, {"star", KEY_STAR}, {"hash", KEY_HASH},
                        {"func1", KEY_FUNC1}, {"enter", KEY_ENTER}, {"back", KEY_BACK},
                        {"func2", KEY_FUNC2}, {"0", KEY_0}};
    for (const Row& r : rows) {
        Do(std::string("key ") + r.key);
        EXPECT_EQ(NextKey(), r.code) << r.key;
        // 500 virtual ms let the key be released, so the next press is seen as a new key.
        Advance(500);  // released
    }
    // No event follows the last release: releases come as no key code.
    EXPECT_EQ(NextKey(2), -1);
    m_device->Ring(1);
    EXPECT_EQ(State().bell, 1);
    m_device->Ring(0);
    EXPECT_EQ(State().bell, 0);
}

INSTANTIATE_TEST_SUITE_P(
    StartedByProgramOrDriver, KeypadHandsets,
    ::testing::Values(Family{"KeypadHandset", PRODUCT_KEYPAD_B210},
                      Family{"KeypadHandsetNoInit", PRODUCT_KEYPAD_B211}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceOnSimAdapter, DisplayHandsetShowsBlankWithMarkAtFive)
{
    Open(PRODUCT_DISPLAY_F210);
    QzSimState s = State();
    EXPECT_EQ(s.displayOn, 1);
    // A blank line of 14 spaces, with the mark at position 5.
    EXPECT_EQ(std::string(s.display), std::string(14, ' '));
    EXPECT_EQ(s.markPos, 5);
    m_device->Ring(1);
    EXPECT_EQ(State().bell, 1);
    m_device->Ring(0);
    EXPECT_EQ(State().bell, 0);
    m_device.reset();  // the destructor turns the display off
    s = State();
    EXPECT_EQ(s.displayOn, 0);
    EXPECT_EQ(s.markPos, 0);
}

TEST_F(DeviceOnSimAdapter, InjectedKeysReachTheAdapter)
{
    Open(PRODUCT_GATEWAY_C39C);
    // The program injects the key into the adapter, which counts it and keeps the last one.
    InjectKey(KEY_HASH);
    const QzSimState s = State();
    EXPECT_EQ(s.injectedKeys, 1);
    EXPECT_EQ(s.lastInjectedKey, KEY_HASH);
}

}  // namespace

// ---- qzctl against the library's control socket --------------------------------------

namespace {

// readlink does not end the text with a NUL, so its length n is used; when it fails the string is
// empty, rfind gives npos and the result is empty too.
std::string BinDir()
{
    std::array<char, 4096> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    std::string exe(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

// Runs qzctl with the arguments; its output, and its exit status in `rc`.
std::string Qzctl(const std::string& args, int* rc, const std::string& prefix = "")
{
    // The prefix comes before the path so that a wrapper such as "timeout 30 " can run qzctl;
    // stderr is merged so that error text lands in the output.
    const std::string cmd = prefix + BinDir() + "/qzctl " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    // When popen fails, *rc is left as it was, so callers set it to -1 beforehand.
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// An adapter that takes the connection but never answers: qzctl gives up
// after $QZCTL_TIMEOUT seconds instead of waiting for ever.
TEST(QzctlOnTheLibrary, GivesUpOnAnAdapterThatDoesNotAnswer)
{
    const std::string path = "/tmp/qzsim-mute-" + std::to_string(::getpid()) + ".sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);  // connections queue; nobody accepts them
    // qzctl is started through popen and inherits these variables, so it connects to the mute
    // socket.
    setenv("QZSIM_SOCKET", path.c_str(), 1);
    setenv("QZCTL_TIMEOUT", "1", 1);
    int rc = -1;
    // The outer time-out only keeps a qzctl that waits for ever from
    // hanging the test.
    const std::string out = Qzctl("status", &rc, "timeout 30 ");
    EXPECT_EQ(rc, 2) << out;
    EXPECT_NE(out.find("did not answer within 1 s"), std::string::npos) << out;
    unsetenv("QZCTL_TIMEOUT");
    // Puts back "none" so that later resets in this process serve no socket.
    setenv("QZSIM_SOCKET", "none", 1);
    ::close(fd);
    ::unlink(path.c_str());
}

TEST(QzctlOnTheLibrary, OperatesTheTelephoneThroughTheSocket)
{
    const std::string path = "/tmp/qzsim-e2e-" + std::to_string(::getpid()) + ".sock";
    // The library serves its control socket at this path after the reset, with the product taken
    // from the environment.
    setenv("QZSIM_SOCKET", path.c_str(), 1);
    setenv("QZSIM_PRODUCT", "61968", 1);
    QzSim_Reset();
    int32_t id = 0;
    ASSERT_EQ(QzIpSysCall(qz::CODE_QUERY_PRODUCT_ID, 0, reinterpret_cast<intptr_t>(&id)), 1);

    struct Row { const char* args; int rc; const char* output; };
    // Each row runs qzctl as its own process and checks its exit status and a part of its output;
    // a command the adapter rejects exits with 1.
    const Row rows[] = {
        {"lift", 0, "ok"},
        {"status", 0, "hook: off (lifted)"},
        {"status", 0, "display: off \""},
        {"status", 0, "transfers: "},
        {"pstn-ring loud", 1, "error: pstn-ring on|off"},
        {"plug 50076", 0, "ok"},
        {"status", 0, "adapter: 50076 (gateway with line chip), plugged in"},
    };
    for (const Row& r : rows) {
        int rc = -1;
        const std::string out = Qzctl(r.args, &rc);
        EXPECT_EQ(rc, r.rc) << r.args << ": " << out;
        EXPECT_NE(out.find(r.output), std::string::npos) << r.args << ": " << out;
    }
    QzSimState s{};
    QzSim_GetState(&s);
    EXPECT_EQ(s.offHook, 1);
    // "plug 50076" switched the product, and the state confirms it.
    EXPECT_EQ(s.product, 50076);

    // A reset with "none" takes the socket away; qzctl is then pointed at the old path and must
    // report no answer with status 2, as in the mute-adapter test.
    setenv("QZSIM_SOCKET", "none", 1);
    QzSim_Reset();
    int rc = -1;
    setenv("QZSIM_SOCKET", path.c_str(), 1);
    const std::string out = Qzctl("status", &rc);
    EXPECT_EQ(rc, 2) << "nobody answers once the adapter is gone: " << out;
    setenv("QZSIM_SOCKET", "none", 1);
    unsetenv("QZSIM_PRODUCT");
}

}  // namespace

namespace {

// QzSim_ReadEvent(after, ...) returns the number of the event that follows `after`, or 0 when
// there is none; 0 reads the first, and the numbers run on by one.
TEST(QzSimApi, EventsAreReadOneByOneInOrder)
{
    setenv("QZSIM_SOCKET", "none", 1);
    QzSim_Reset();
    // A null reply with size 0 is accepted when the reply is not wanted.
    ASSERT_EQ(QzSim_Command("lift", nullptr, 0), 1);
    ASSERT_EQ(QzSim_Command("hangup", nullptr, 0), 1);
    char text[128];
    const uint64_t first = QzSim_ReadEvent(0, text, sizeof text);
    ASSERT_NE(first, 0u);
    EXPECT_NE(std::string(text).find("hook off"), std::string::npos) << text;
    const uint64_t second = QzSim_ReadEvent(first, text, sizeof text);
    EXPECT_EQ(second, first + 1);
    EXPECT_NE(std::string(text).find("hook on"), std::string::npos) << text;
    EXPECT_EQ(QzSim_ReadEvent(second, text, sizeof text), 0u);
    char tiny[4];
    // The text is cut to the buffer and kept NUL-terminated: a 4-byte buffer keeps 3 characters.
    EXPECT_EQ(QzSim_ReadEvent(0, tiny, sizeof tiny), first);
    EXPECT_EQ(std::strlen(tiny), 3u) << "cut to the buffer";
}

}  // namespace
