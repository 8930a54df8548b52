// The program's device models against the simulated adapter library, on a
// virtual clock: what a user does on the telephone arrives as the right
// event and key codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "device/DeviceCatalogue.h"
#include "device/DeviceLock.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/sim/SimClock.h"
#include "simadapter/QzSim.h"

namespace {

uint64_t VirtualNow(void* clock) { return static_cast<platform::sim::SimClock*>(clock)->NowMs(); }

class DeviceOnSimAdapter : public ::testing::Test {
protected:
    void Open(int32_t product)
    {
        setenv("QZSIM_SOCKET", "none", 1);
        setenv("QZSIM_PRODUCT", std::to_string(product).c_str(), 1);
        setenv("QZSIM_TRANSFER_US", "0", 1);
        platform::SetClock(&m_clock);
        QzSim_Reset();
        QzSim_SetClock(&VirtualNow, &m_clock);
        ASSERT_EQ(LoadDriver(), 1) << "libQzIpSys.so beside the test";
        int32_t id = 0;
        QueryProductId(&id);
        ASSERT_EQ(id, product);
        m_device.reset(CreatePhoneDevice(id));
        ASSERT_NE(m_device, nullptr);
        g_deviceLock.Create();
        m_device->Initialize();
    }

    void TearDown() override
    {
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
        m_clock.AdvanceTo(m_clock.NowMs() + ms);
        QzSim_Tick();
    }

    void Do(const std::string& command)
    {
        char reply[256];
        ASSERT_EQ(QzSim_Command(command.c_str(), reply, sizeof reply), 1) << command << ": " << reply;
    }

    // Polls as the monitor thread does; the key of the first event, or -1.
    int NextKey(int polls = 50)
    {
        for (int i = 0; i < polls; ++i) {
            if (m_device->PollEvent()) return m_device->GetKey();
            Advance(20);
        }
        return -1;
    }

    QzSimState State()
    {
        QzSimState s{};
        QzSim_GetState(&s);
        return s;
    }

    platform::sim::SimClock m_clock;
    std::unique_ptr<CPhoneDevice> m_device;
};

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
    const int expected[] = {KEY_0 + 5, KEY_STAR, KEY_0, KEY_HASH};
    for (int key : expected) EXPECT_EQ(NextKey(), key);

    Do("hangup");
    EXPECT_EQ(NextKey(), KEY_ON_HOOK);

    m_device->Ring(1);
    EXPECT_EQ(State().bell, 1);
    m_device->Ring(0);
    EXPECT_EQ(State().bell, 0);

    // Lifting while it rings: the ringing stops, the lift is reported.
    m_device->Ring(1);
    Do("lift");
    EXPECT_EQ(NextKey(), KEY_OFF_HOOK);
    EXPECT_EQ(State().bell, 0);
}

INSTANTIATE_TEST_SUITE_P(
    LineChipAndPci, DeviceFamilies,
    ::testing::Values(Family{"Qz200Phone", PRODUCT_PHONE_831C},
                      Family{"Qz200PhoneRange", 33373},
                      Family{"Qz200NPhone", PRODUCT_NPHONE_C31C},
                      Family{"Qz200NPcp", PRODUCT_GATEWAY_C39C},
                      Family{"Qz100Phone", PRODUCT_PCI}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceOnSimAdapter, LineChipBringUpLeavesTheChipRunning)
{
    Open(PRODUCT_PHONE_831C);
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
    EXPECT_EQ(State().lastKeyReport, 0x8000);
    Do("dial 4");
    EXPECT_EQ(NextKey(), KEY_0 + 4);
    EXPECT_EQ(State().lastKeyReport, 0x0005);
    EXPECT_EQ(State().keyReports, 2);
}

TEST_F(DeviceOnSimAdapter, GatewayLineModeAndPstnRinging)
{
    Open(PRODUCT_GATEWAY_C39C);
    EXPECT_EQ(State().lineMode, 1);
    EXPECT_EQ(m_device->IsPstnRinging(), 0);
    Do("pstn-ring on");
    EXPECT_EQ(m_device->IsPstnRinging(), 1);
    m_device->SetLineMode(LINE_MODE_PSTN);
    EXPECT_EQ(State().lineMode, 0);
    EXPECT_EQ(State().bell, 1) << "the PSTN rings the telephone";
    Do("lift");
    EXPECT_NE(UsbGetGpio(0x10), 0) << "line in use";
    Do("pstn-ring off");
    Do("hangup");
    EXPECT_EQ(UsbGetGpio(0x10), 0);
    // A re-initialisation applies the remembered mode again.
    m_device->Initialize();
    EXPECT_EQ(State().lineMode, 0);
}

TEST_F(DeviceOnSimAdapter, KeypadHandsetReportsThePressedKey)
{
    Open(PRODUCT_KEYPAD_B210);
    struct Row { const char* key; int code; };
    const Row rows[] = {{"5", KEY_0 + 5}, {"star", KEY_STAR}, {"hash", KEY_HASH},
                        {"func1", KEY_FUNC1}, {"enter", KEY_ENTER}, {"back", KEY_BACK},
                        {"func2", KEY_FUNC2}, {"0", KEY_0}};
    for (const Row& r : rows) {
        Do(std::string("key ") + r.key);
        EXPECT_EQ(NextKey(), r.code) << r.key;
        Advance(500);  // released
    }
    EXPECT_EQ(NextKey(2), -1);
    m_device->Ring(1);
    EXPECT_EQ(State().bell, 1);
    m_device->Ring(0);
    EXPECT_EQ(State().bell, 0);
}

TEST_F(DeviceOnSimAdapter, DisplayHandsetShowsBlankWithMarkAtFive)
{
    Open(PRODUCT_DISPLAY_F210);
    QzSimState s = State();
    EXPECT_EQ(s.displayOn, 1);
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
    InjectKey(KEY_HASH);
    const QzSimState s = State();
    EXPECT_EQ(s.injectedKeys, 1);
    EXPECT_EQ(s.lastInjectedKey, KEY_HASH);
}

}  // namespace
