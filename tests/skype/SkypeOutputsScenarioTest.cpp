// What notifications do to the bell and the speakers: driver traffic of the
// bell and the error sound on the adapter's wave device.
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeGate.h"
#include "ScratchDir.h"
#include "WaveFiles.h"
#include "SkypeTestFixture.h"
#include "device/DeviceLock.h"
#include "playback/WaveDevice.h"
#include "platform/sim/SimWaveBackend.h"

namespace skype_test {
namespace {

// Bell off: ring timers off (register 34), then the forward-active feed
// (register 64) instead of ringing.
const std::vector<std::string> kBellOff = {"slic.w 34=00", "slic.w 64=11"};

// Bell-off writes are expected only for rows with both an open device and g_bRinging set, whether
// the call is missed or in progress. A ringing bell with no device open produces no traffic.
TEST_F(SkypeLinkTest, BellStopsThroughTheDriverOnlyWhileADeviceIsOpen)
{
    struct Row {
        const char* name;
        bool deviceOpen;
        uint8_t ringing;
        int32_t state;
        const char* text;
        std::vector<std::string> expectTrace;
    };
    const Row rows[] = {
        {"missed while ringing", true, 1, CALL_INCOMING, "CALL 15 STATUS MISSED", kBellOff},
        {"in progress while ringing", true, 1, CALL_INCOMING, "CALL 15 STATUS INPROGRESS", kBellOff},
        {"finished, no bell", true, 0, CALL_ACTIVE, "CALL 15 STATUS FINISHED", {}},
        {"in progress, no bell", true, 0, CALL_OUTGOING, "CALL 15 STATUS INPROGRESS", {}},
        {"no device open", false, 1, CALL_INCOMING, "CALL 15 STATUS MISSED", {}},
    };
    AttachAndReady();
    for (const Row& row : rows) {
        // A fresh gate per row starts each row's trace empty. Its destructor unbinds before the
        // next row binds again.
        fake::FakeGate gate;
        // Created only for rows that need it and destroyed at the end of the row, so the next row
        // starts without a device.
        if (row.deviceOpen) g_deviceLock.Create();
        g_bRinging = row.ringing;
        g_nCallState = row.state;
        // The same id that the notification text names.
        std::snprintf(g_szCallId, sizeof g_szCallId, "15");

        link.DeliverNotify(kClient, row.text);

        EXPECT_EQ(gate.Trace(), row.expectTrace) << row.name;
        if (row.deviceOpen) g_deviceLock.Destroy();
    }
}

// Adds a simulated wave backend with three outputs and a 300 ms error.wav to the linked fixture.
class SkypeErrorSoundTest : public SkypeLinkTest {
protected:
    void SetUp() override
    {
        SkypeLinkTest::SetUp();
        // Wave device state left by other tests is reset before the backend is installed.
        CWaveDevice::ResetForTest();
        sim.SetWave(&wave);
        wave.outputDevices = {"Speakers", "Headset", "USB Phone"};
        // Members are built before SetUp runs, so the scratch directory already exists when the
        // file is written.
        test_support::WriteWave("error.wav", kErrorSoundMs);
    }

    static constexpr uint32_t kErrorSoundMs = 300;
    // error.wav is written here, apart from the suite's other processes.
    test_support::ScratchWorkingDirectory scratch{"kr_skype_sound"};
    platform::sim::SimWaveBackend wave;
};

TEST_F(SkypeErrorSoundTest, CallErrorPlaysOnTheAdapterAfterTheAnswer)
{
    AttachAndReady();
    // Three outputs are listed in SetUp, so this index has a device to select.
    g_nWaveDevice = 2;
    g_bPlaybackDone = 1;  // no dial tone playing
    g_nCallState = CALL_OUTGOING;
    link.DeliverNotify(kClient, "ERROR 11 call error");

    EXPECT_EQ(g_nCallState, CALL_IDLE);
    ASSERT_EQ(wave.log.size(), 4u) << ::testing::PrintToString(wave.log);
    EXPECT_EQ(wave.log[0].rfind("Open(error.wav)", 0), 0u) << wave.log[0];
    EXPECT_EQ(wave.log[1].rfind("SetDevice(", 0), 0u) << wave.log[1];
    EXPECT_EQ(wave.log[2].rfind("Play(", 0), 0u) << wave.log[2];
    // The sound is played with waiting, which is why the virtual clock advances by exactly the
    // sound's length.
    EXPECT_NE(wave.log[2].find(",wait)"), std::string::npos) << wave.log[2];
    EXPECT_EQ(wave.log[3].rfind("Close(", 0), 0u) << wave.log[3];
    EXPECT_EQ(sim.clock.SleptMs(), kErrorSoundMs);
    // The client had its answer before the sound blocked the thread.
    const int answer = sim.log.IndexOf("Skype answer :1.7");
    const int sound = sim.log.IndexOf("Sleep " + std::to_string(kErrorSoundMs));
    // Both entries must be present before their order is compared.
    ASSERT_GE(answer, 0);
    ASSERT_GE(sound, 0);
    EXPECT_LT(answer, sound);
}

TEST_F(SkypeErrorSoundTest, DialToneStillPlayingIsStoppedFirst)
{
    AttachAndReady();
    // A dial tone plays in the background.
    g_bPlaybackDone = 0;
    ASSERT_EQ(g_wavePlayer.Open("error.wav"), 0u);
    ASSERT_EQ(g_wavePlayer.Play(true, g_hMainWnd), 0u);
    // The tone's element id should appear in the Stop and Close lines.
    const platform::WaveElement tone = g_wavePlayer.m_wDeviceID;
    // Only the calls caused by the notification are compared.
    wave.log.clear();

    link.DeliverNotify(kClient, "ERROR 11 call error");
    ASSERT_GE(wave.log.size(), 3u) << ::testing::PrintToString(wave.log);
    EXPECT_EQ(wave.log[0], "Stop(" + std::to_string(tone) + ")") << ::testing::PrintToString(wave.log);
    EXPECT_EQ(wave.log[1], "Close(" + std::to_string(tone) + ")") << ::testing::PrintToString(wave.log);
    EXPECT_EQ(wave.log[2].rfind("Open(error.wav)", 0), 0u) << ::testing::PrintToString(wave.log);
}

// Unlike error 11, this error neither plays the sound nor ends the outgoing call.
TEST_F(SkypeErrorSoundTest, Error101PlaysNothing)
{
    AttachAndReady();
    g_bPlaybackDone = 1;
    g_nCallState = CALL_OUTGOING;
    link.DeliverNotify(kClient, "ERROR 101 invalid call id");
    EXPECT_TRUE(wave.log.empty());
    EXPECT_EQ(g_nCallState, CALL_OUTGOING);
}

}  // namespace
}  // namespace skype_test
