// Device start-up through the catalogue, the window procedure's device
// messages, the wave device choice, and the release on removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/models/DeviceCatalogue.h"
#include "Harness.h"

namespace {


// Collects the name of each recorded gate call in call order, so a row can compare the audio
// device or mixer names with an expected list.
std::vector<std::string> Texts(const std::vector<fake::GateCall>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
}

// One row per product: the id the gate reports, the scripted audio-selection answers, whether a
// device object and a monitor thread should result, the audio names expected in order, and the
// mixer name.
struct StartCase {
    const char* name;
    int32_t product;
    // Results of successive audio-selection calls; with {0, 0} the handset row expects two
    // selections, its own name and then "USB".
    std::vector<int32_t> audioAnswers;
    bool created;
    bool thread;
    std::vector<std::string> audioNames;
    const char* mixerName;  // nullptr: no mixer opened
};

class DeviceStart : public ::testing::TestWithParam<StartCase> {
protected:
    MonitorHarness h;
    // Alias for the harness gate, so the rows script and read it under that name.
    fake::FakeGate& driver = h.gate;
};

TEST_P(DeviceStart, OpensTheModelAndResetsTheCallState)
{
    const StartCase& c = GetParam();
    driver.SetProductId(c.product);
    driver.SetAudioAnswers(c.audioAnswers);
    // Left-overs of an earlier device that start-up clears.
    g_nCallState = CALL_PSTN_IN;
    g_bOnPstn = 1;
    g_nDialLen = 3;
    std::snprintf(g_szDialed, sizeof g_szDialed, "%s", "123");
    h.Watch().m_nRingRounds = 7;
    h.Watch().m_bPstnRinging = 1;
    h.Watch().m_nNotifyCount = 2;
    h.Watch().m_nNotifyRounds = 4;
    h.Watch().m_bRingEndArmed = 1;
    h.Watch().m_bLineIdleArmed = 1;

    // Start-up returns 1 only when the product gives a device; for id 4242 nothing is created, no
    // lock exists and g_bLockDeleted reads 1.
    EXPECT_EQ(h.monitor->StartDevice(), c.created ? 1 : 0);
    EXPECT_EQ(h.monitor->m_nProductId, c.product);
    EXPECT_EQ(h.monitor->m_pDevice != nullptr, c.created);
    EXPECT_EQ(g_deviceLock.Exists(), c.created);
    EXPECT_EQ(g_bLockDeleted.load(), c.created ? 0 : 1);
    EXPECT_EQ(h.threads.Count(), c.thread ? 1u : 0u);
    EXPECT_EQ(h.monitor->m_hThread != nullptr, c.thread);
    // The keypad row tries the same audio name as the handset, while the gateway uses its own.
    EXPECT_EQ(Texts(driver.Calls(qz::CODE_SELECT_AUDIO_DEVICE)), c.audioNames);
    if (c.mixerName) {
        EXPECT_EQ(Texts(driver.Calls(qz::CODE_OPEN_MIXER)), std::vector<std::string>{c.mixerName});
        // m_hMixer keeps the handle the gate returned for the open-mixer call.
        EXPECT_EQ(h.monitor->m_hMixer, 7);
    } else {
        EXPECT_TRUE(driver.Calls(qz::CODE_OPEN_MIXER).empty());
    }
    EXPECT_TRUE(h.ui.MessageBoxes().empty());

    // These resets and flags are checked for every row, the unknown product included, so start-up
    // clears the earlier call and marks the device attached even when no device object was made.
    EXPECT_EQ(g_nCallState.load(), CALL_IDLE);
    EXPECT_EQ(g_bOnPstn.load(), 0);
    EXPECT_EQ(g_nDialLen.load(), 0);
    EXPECT_STREQ(g_szDialed, "");
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    EXPECT_EQ(h.Watch().m_nNotifyCount.load(), 0);
    EXPECT_EQ(h.Watch().m_nNotifyRounds.load(), 0);
    EXPECT_EQ(h.Watch().m_bRingEndArmed.load(), 0);
    EXPECT_EQ(h.Watch().m_bLineIdleArmed.load(), 0);
    EXPECT_EQ(h.Watch().m_bRecheckLine.load(), 1);
    EXPECT_EQ(g_bDeviceAttached.load(), 1);
}

// The lambda turns each row's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Models, DeviceStart,
    ::testing::Values(StartCase{"Handset", PRODUCT_HANDSET_8250, {}, true, false, {"USB Internet Phone By"}, "USB"},
                      StartCase{"HandsetAudioRetry", PRODUCT_HANDSET_8250, {0, 0}, true, false, {"USB Internet Phone By", "USB"}, "USB"},
                      StartCase{"Gateway", PRODUCT_GATEWAY_C290, {}, true, false, {"Personal Callport-USB by"}, "USB"},
                      StartCase{"KeypadWithThread", PRODUCT_KEYPAD_B211, {}, true, true, {"USB Internet Phone By"}, "USB"},
                      StartCase{"Unknown", 4242, {}, false, false, {}, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// A mixer handle of 0 counts as a failed open: exactly one message box with kMixerFailedText, yet
// StartDevice still returns 1 and the device stays open.
TEST(DeviceStartMixer, FailedMixerIsReportedAndTheDeviceStaysOpen)
{
    MonitorHarness h;
    h.gate.SetProductId(PRODUCT_HANDSET_8250);
    h.gate.SetMixerHandle(0);
    EXPECT_EQ(h.monitor->StartDevice(), 1);
    ASSERT_EQ(h.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(h.ui.MessageBoxes()[0].text, kMixerFailedText);
    EXPECT_NE(h.monitor->m_pDevice, nullptr);
    EXPECT_EQ(h.monitor->m_hMixer, 0);
}

TEST(DeviceStartMixer, MixerBlockNamesTheMainWindow)
{
    // Runs once with the monitor's own sink and once with a sink set by SetWindowSink, which must
    // then reach the mixer block by the same pointer.
    for (bool givenSink : {false, true}) {
        MonitorHarness h;
        // The sink forwards into the window's Post, so a notice from the library becomes a queued
        // window message.
        QzWindowSink given{h.window.get(), [](void* context, uint32_t msg, uintptr_t w, intptr_t l) {
                               static_cast<platform::IWindow*>(context)->Post(msg, w, l);
                           }};
        if (givenSink) h.monitor->SetWindowSink(&given);
        h.gate.SetProductId(PRODUCT_HANDSET_8250);
        ASSERT_EQ(h.monitor->StartDevice(), 1);
        QzWindowSink* sink = h.gate.MixerWindow();
        ASSERT_NE(sink, nullptr);
        if (givenSink) {
            EXPECT_EQ(sink, &given);
        }
        // What the library posts through it reaches the main window.
        sink->post(sink->context, platform::MM_MIXM_CONTROL_CHANGE, 1, 2);
        // Delivering the queue sends the message through WindowProc, which records it in posted.
        h.ui.RunPending();
        EXPECT_EQ(h.CountPosted(platform::MM_MIXM_CONTROL_CHANGE), 1) << "given sink " << givenSink;
    }
}

TEST(DeviceStartAgain, AnOpenDeviceIsKept)
{
    MonitorHarness h;
    h.gate.SetProductId(PRODUCT_HANDSET_8250);
    ASSERT_EQ(h.monitor->StartDevice(), 1);
    CPhoneDevice* first = h.monitor->m_pDevice;
    // Dropping the first start's trace means the later empty product-query check sees only the
    // second StartDevice.
    h.gate.ClearTrace();
    g_nCallState = CALL_ACTIVE;
    // An open device makes the second start return 1 at once, leaving the device, the product id
    // and the active call state untouched.
    EXPECT_EQ(h.monitor->StartDevice(), 1);
    EXPECT_EQ(h.monitor->m_pDevice, first);
    EXPECT_TRUE(h.gate.Calls(qz::CODE_QUERY_PRODUCT_ID).empty());
    EXPECT_EQ(g_nCallState.load(), CALL_ACTIVE);
}

class DeviceMessages : public ::testing::Test {
protected:
    MonitorHarness h;
    fake::FakeGate& driver = h.gate;

    // Calls HandleMessage directly rather than through WindowProc; it returns whether the monitor
    // consumed the message, and r starts at -1 so a result the monitor never set is visible.
    bool Send(platform::MessageId msg, platform::WParam w, platform::LParam l, platform::LResult* result = nullptr)
    {
        platform::LResult r = -1;
        const bool done = h.monitor->HandleMessage(msg, w, l, r);
        if (result) *result = r;
        return done;
    }
};

// The first arrival is not consumed and starts a two-second timer; the second, at 1500 ms, changes
// nothing, so the device opens only at 1500 + 499 + 1 = 2000 ms, and 5000 ms more bring no second
// product query.
TEST_F(DeviceMessages, ArrivalWhileAnnouncedIsIgnoredAndStartsTheDeviceTwoSecondsLater)
{
    driver.SetProductId(PRODUCT_KEYPAD_B211);
    EXPECT_FALSE(Send(WM_DEVICE_ARRIVAL, 0, PRODUCT_KEYPAD_B211));
    h.ui.Advance(1500);
    EXPECT_FALSE(Send(WM_DEVICE_ARRIVAL, 0, PRODUCT_HANDSET_8250));  // ignored: no second timer 2
    EXPECT_EQ(h.monitor->m_nProductId, PRODUCT_KEYPAD_B211);
    h.ui.Advance(499);
    EXPECT_EQ(h.monitor->m_pDevice, nullptr);
    h.ui.Advance(1);
    EXPECT_NE(h.monitor->m_pDevice, nullptr);
    EXPECT_EQ(driver.Calls(qz::CODE_QUERY_PRODUCT_ID).size(), 1u);
    h.ui.Advance(5000);
    EXPECT_EQ(driver.Calls(qz::CODE_QUERY_PRODUCT_ID).size(), 1u);
}

// A removal naming product 12345 while 50076 is open only clears g_bDeviceAttached: twenty passes
// then count no rings, post no queued key and delete nothing.
TEST_F(DeviceMessages, RemovalOfAnotherProductOnlyStopsWatchAndKeys)
{
    fake::Phone& phone = h.OpenFakePhone();
    phone.QueueKey('1');
    h.SetPstnRinging(true);
    EXPECT_FALSE(Send(WM_DEVICE_REMOVAL, 0, 12345));
    EXPECT_EQ(g_bDeviceAttached.load(), 0);
    EXPECT_EQ(h.monitor->m_nProductId, 50076);
    h.Passes(20);
    EXPECT_NE(h.monitor->m_pDevice, nullptr);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    EXPECT_EQ(h.CountPosted(WM_PHONE_KEY), 0);
    EXPECT_EQ(fake::Stats().deleted.load(), 0);
}

// With a thread running, removal only zeroes the product id and the attached flag; the release
// waits for the thread's end check.
TEST_F(DeviceMessages, RemovalReleasesTheDeviceOnceAfterTheThreadEnds)
{
    driver.SetProductId(PRODUCT_KEYPAD_B211);
    ASSERT_EQ(h.monitor->StartDevice(), 1);
    ASSERT_EQ(h.threads.Count(), 1u);
    driver.ClearTrace();

    EXPECT_FALSE(Send(WM_DEVICE_REMOVAL, 0, PRODUCT_KEYPAD_B211));
    EXPECT_EQ(h.monitor->m_nProductId, 0);
    EXPECT_EQ(g_bDeviceAttached.load(), 0);
    EXPECT_NE(h.monitor->m_pDevice, nullptr);  // the thread still has it

    // A pass after removal returns false, and the message it leaves behind, once delivered, sets
    // line mode 0 once, closes mixer and device once, and drops the lock.
    EXPECT_FALSE(h.monitor->MonitorPass());  // the thread's end check
    h.ui.RunPending();
    EXPECT_EQ(h.monitor->m_pDevice, nullptr);
    EXPECT_EQ(h.monitor->m_hThread, nullptr);
    EXPECT_FALSE(g_deviceLock.Exists());
    EXPECT_EQ(driver.LineModes(), (std::vector<intptr_t>{0}));
    EXPECT_EQ(driver.Calls(qz::CODE_CLOSE_MIXER).size(), 1u);
    EXPECT_EQ(driver.Calls(qz::CODE_CLOSE_DEVICE).size(), 1u);

    // A new arrival starts a new cycle.
    EXPECT_FALSE(Send(WM_DEVICE_ARRIVAL, 0, PRODUCT_KEYPAD_B211));
    // After kStartDeviceMs the new cycle opens a device and starts a second thread, so the thread
    // count reaches 2.
    h.ui.Advance(kStartDeviceMs);
    EXPECT_NE(h.monitor->m_pDevice, nullptr);
    EXPECT_EQ(h.threads.Count(), 2u);
}

TEST_F(DeviceMessages, PowerResumptionReinitialisesAnOpenDevice)
{
    fake::Phone& phone = h.OpenFakePhone();
    struct Row {
        platform::WParam event;
        int initializeCalls;
    };
    int expected = 0;
    // Power events 6 and 7 each reinitialise the open device once, 4 and 18 do not, so the running
    // total goes 1, 2, 2, 2.
    for (const Row& row : {Row{6, 1}, Row{7, 1}, Row{4, 0}, Row{18, 0}}) {
        EXPECT_FALSE(Send(platform::WM_POWERBROADCAST, row.event, 0));
        expected += row.initializeCalls;
        EXPECT_EQ(phone.initializeCalls.load(), expected) << "event " << row.event;
    }
}

TEST_F(DeviceMessages, DeviceAndMixerChangesGoToTheDriver)
{
    platform::LResult result = 0;
    // The device change reaches the driver with lParam 99 as its param but is not consumed; the
    // mixer change is consumed with result 1.
    EXPECT_FALSE(Send(platform::WM_DEVICECHANGE, 0x8004, 99));
    ASSERT_EQ(driver.Calls(qz::CODE_FORWARD_DEVICE_CHANGE).size(), 1u);
    EXPECT_EQ(driver.Calls(qz::CODE_FORWARD_DEVICE_CHANGE)[0].param, 99);
    EXPECT_TRUE(Send(platform::MM_MIXM_CONTROL_CHANGE, 3, 4, &result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(driver.Calls(qz::CODE_FORWARD_MIXER_CHANGE).size(), 1u);
}

struct WaveCase {
    const char* name;
    std::vector<std::string> outputs;
    int32_t ready;
    // Starting from 9 makes an unchanged choice visible.
    int32_t expected;  // g_nWaveDevice, starting from 9
    int32_t chosen;
};

class WaveDeviceChoice : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveDeviceChoice, PicksTheAdaptersOutput)
{
    MonitorHarness h;
    h.wave.outputs = GetParam().outputs;
    // With g_bReady at 0, the NotReady row expects the index to stay 9 and no choice to be
    // recorded.
    g_bReady = GetParam().ready;
    g_nWaveDevice = 9;
    h.monitor->SelectWaveDevice();
    EXPECT_EQ(g_nWaveDevice.load(), GetParam().expected);
    EXPECT_EQ(g_bWaveDeviceChosen, GetParam().chosen);
}

// The gateway name at index 2 beats "USB Audio" at 1; otherwise the first USB name wins. In
// NameCutAt31 "USB" begins at character 31, so the index stays 9. NoMatch still records a choice;
// NoOutputs does not.
INSTANTIATE_TEST_SUITE_P(
    Lists, WaveDeviceChoice,
    ::testing::Values(WaveCase{"GatewayWins", {"Speakers", "USB Audio", "Personal Callport-USB by X"}, 1, 2, 1},
                      WaveCase{"FirstUsb", {"Speakers", "USB Audio", "USB Headset"}, 1, 1, 1},
                      WaveCase{"GatewayBeforeUsb", {"Personal Callport-USB by X", "USB Audio"}, 1, 0, 1},
                      WaveCase{"NoMatch", {"Speakers", "HDMI"}, 1, 9, 1},
                      WaveCase{"NameCutAt31", {"Speakers and headphones on the USB"}, 1, 9, 1},
                      WaveCase{"NotReady", {"USB Audio"}, 0, 9, 0},
                      WaveCase{"NoOutputs", {}, 1, 9, 0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
