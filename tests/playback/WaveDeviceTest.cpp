// CWaveDevice on the simulated sound system: the failure step, the
// class-wide state shared by the two instances, saving.
#include <gtest/gtest.h>

#include <functional>

#include "PlaybackFixture.h"

namespace playback_test {
namespace {

// Tests CWaveDevice directly against the simulated sound system, through its two global instances
// g_wavePlayer and g_waveRecorder. The two share class-wide state: the closed flag s_bClosed, the
// owner window and the last saved path s_szSavedPath. SetUp creates a bare recorder dialog window
// whose NoticeProc collects the notices sent to it, and registers that window as the owner, so
// Record's timer and the device's notices land there. The tests show that a failing command keeps
// its error, sets s_bClosed and closes the element while keeping its id. They also show that once
// s_bClosed is set, Record opens a new buffer, and Play opens either the saved file or an empty
// buffer.
class WaveDeviceTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        platform::DialogTemplate t;
        t.id = IDD_RECORD;
        box = sim.ui.CreateDialogWindow(t, boxProc, nullptr);
        CWaveDevice::SetOwnerWindow(box.get());
    }
    // A recording of `ms` on g_waveRecorder, stopped.
    void RecordFor(uint32_t ms)
    {
        // An empty name opens an empty buffer to record into; 5000 ms, the point at which
        // recording stops on its own, is longer than any take made through this helper.
        ASSERT_EQ(g_waveRecorder.Open(""), 0u);
        ASSERT_EQ(g_waveRecorder.Record(5000), 0u);
        sim.Advance(ms);
        ASSERT_EQ(g_waveRecorder.Stop(), 0u);
    }
    // box is checked first because OwnerGoneDropsTimerAndNotices resets it.
    bool TimerArmed() const { return box && sim.ui.TimerArmed(*box, TIMER_RECORD); }
    NoticeProc boxProc{false};
    std::unique_ptr<platform::IWindow> box;
};

// Stop on an element that was never opened fails with an invalid id; that runs the failure step,
// which also logs a failing Close of element 0.
TEST_F(WaveDeviceTest, StopOnANeverOpenedInstanceFailsAndLeavesItClosed)
{
    EXPECT_EQ(g_wavePlayer.Stop(), platform::WAVE_ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(g_wavePlayer.m_dwLastError, platform::WAVE_ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(CWaveDevice::s_bClosed, 1);
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Stop(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID"}));
}

// A command name for FailNext and the call that should trigger it.
struct FailureCase {
    const char* command;
    std::function<uint32_t()> run;
};

// A failing Delete, Stop, Play, Save or SetDevice runs the failure step:
// error kept, class-wide closed flag set, element closed.
TEST_F(WaveDeviceTest, FailureStepOfEachCommand)
{
    // Each case opens x.wav, makes the named command fail once with a hardware error, and checks
    // the failure step. The Delete case goes through Record, which deletes the buffer's contents
    // before recording.
    WriteWave("x.wav", 100);
    const std::vector<FailureCase> cases = {
        {"Delete", [] { return g_waveRecorder.Record(5000); }},
        {"Stop", [] { return g_waveRecorder.Stop(); }},
        {"Play", [] { return g_waveRecorder.Play(false, nullptr); }},
        {"Save", [] { std::string n = "saved"; return g_waveRecorder.Save(n); }},
        {"SetDevice", [] { return g_waveRecorder.SetDevice(0); }},
    };
    // One output device, so SetDevice(0) is in range and fails only through FailNext.
    wave.outputDevices = {"Speakers"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(g_waveRecorder.Open("x.wav"), 0u);
        // Open clears the s_bClosed that the previous case set.
        ASSERT_EQ(CWaveDevice::s_bClosed, 0);
        const platform::WaveElement id = g_waveRecorder.m_wDeviceID;
        wave.FailNext(c.command, platform::WAVE_ERR_HARDWARE);
        EXPECT_EQ(c.run(), platform::WAVE_ERR_HARDWARE);
        EXPECT_EQ(g_waveRecorder.m_dwLastError, platform::WAVE_ERR_HARDWARE);
        EXPECT_EQ(CWaveDevice::s_bClosed, 1);
        EXPECT_FALSE(wave.IsOpen(id));
        EXPECT_EQ(wave.log.back(), "Close(" + std::to_string(id) + ")");
        EXPECT_EQ(g_waveRecorder.m_wDeviceID, id);  // kept by the close
    }
    // The failed Save left no file behind.
    EXPECT_FALSE(fs::exists("saved.wav"));
}

// A failed open leaves m_wDeviceID on the old, closed element and s_bClosed at 0. The next Play
// therefore goes to that stale id, and only then does the failure step run.
TEST_F(WaveDeviceTest, FailedOpenKeepsTheOldIdentifierAndFlag)
{
    WriteWave("x.wav", 100);
    ASSERT_EQ(g_wavePlayer.Open("x.wav"), 0u);
    const platform::WaveElement id = g_wavePlayer.m_wDeviceID;
    g_wavePlayer.Close();
    EXPECT_EQ(g_wavePlayer.Open("missing.wav"), platform::WAVE_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(g_wavePlayer.m_wDeviceID, id);
    EXPECT_EQ(CWaveDevice::s_bClosed, 0);
    // The following command fails on the stale identifier.
    EXPECT_EQ(g_wavePlayer.Play(false, main), platform::WAVE_ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(CWaveDevice::s_bClosed, 1);
}

// A failing Record closes the element but, unlike the other commands, leaves s_bClosed at 0.
TEST_F(WaveDeviceTest, RecordFailureClosesWithoutSettingTheFlag)
{
    ASSERT_EQ(g_waveRecorder.Open(""), 0u);
    const platform::WaveElement id = g_waveRecorder.m_wDeviceID;
    wave.FailNext("Record", platform::WAVE_ERR_HARDWARE);
    EXPECT_EQ(g_waveRecorder.Record(5000), platform::WAVE_ERR_HARDWARE);
    EXPECT_EQ(CWaveDevice::s_bClosed, 0);
    EXPECT_FALSE(wave.IsOpen(id));
    EXPECT_TRUE(TimerArmed());  // the timer keeps running
}

// Record logs Delete(1,0) and then Record(1,0,5000), emptying the buffer from position 0 before
// recording up to 5000 ms. The element stops itself at 5000 ms and sends a successful notice after
// the delete's notice.
TEST_F(WaveDeviceTest, RecordEmptiesTheBufferStartsTheTimerAndStopsItselfAtTheEnd)
{
    ASSERT_EQ(g_waveRecorder.Open(""), 0u);
    const platform::WaveElement id = g_waveRecorder.m_wDeviceID;
    ASSERT_EQ(g_waveRecorder.Record(5000), 0u);
    EXPECT_EQ(sim.ui.TimersOf(*box).at(TIMER_RECORD), 250u);
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Open()=1", "Delete(1,0)", "Record(1,0,5000)"}));
    // Advancing 4999 ms and then 1 ms pins the self-stop to exactly 5000 ms.
    sim.Advance(4999);
    EXPECT_TRUE(wave.IsRecording(id));
    ASSERT_EQ(boxProc.notices.size(), 1u);  // the delete's notice
    sim.Advance(1);
    EXPECT_FALSE(wave.IsRecording(id));
    EXPECT_EQ(wave.LengthMs(id), 5000u);
    ASSERT_EQ(boxProc.notices.size(), 2u);
    EXPECT_EQ(boxProc.notices[1].first, platform::MCI_NOTIFY_SUCCESSFUL);

    // Recording again starts from an empty buffer.
    ASSERT_EQ(g_waveRecorder.Record(5000), 0u);
    // The second take measures 1000 ms, not 6000, and Stop removes the timer.
    sim.Advance(1000);
    ASSERT_EQ(g_waveRecorder.Stop(), 0u);
    EXPECT_EQ(wave.LengthMs(id), 1000u);
    EXPECT_FALSE(TimerArmed());
}

// With s_bClosed set, Record first opens a fresh buffer itself, and that open clears the flag.
TEST_F(WaveDeviceTest, RecordAfterAFailureOpensANewBuffer)
{
    CWaveDevice::s_bClosed = 1;
    ASSERT_EQ(g_waveRecorder.Record(5000), 0u);
    EXPECT_EQ(wave.log.front(), "Open()=1");
    EXPECT_EQ(CWaveDevice::s_bClosed, 0);
}

// A background Play to the main window sends one ABORTED notice when Stop or Close ends it at 1000
// ms, and nothing at the file's old 3000 ms end.
TEST_F(WaveDeviceTest, BackgroundPlaybackSendsItsNoticeAlsoWhenStoppedOrClosed)
{
    WriteWave("tone.wav", 3000);
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        mainProc.notices.clear();
        g_bPlaybackDone = 1;
        ASSERT_EQ(g_wavePlayer.Open("tone.wav"), 0u);
        ASSERT_EQ(g_wavePlayer.Play(true, main), 0u);
        sim.Advance(1000);
        if (close)
            g_wavePlayer.Close();
        else
            g_wavePlayer.Stop();
        // Delivers the queued notice.
        sim.RunPending();
        ASSERT_EQ(mainProc.notices.size(), 1u);
        EXPECT_EQ(mainProc.notices[0].first, platform::MCI_NOTIFY_ABORTED);
        sim.Advance(5000);  // no second notice at the old end
        EXPECT_EQ(mainProc.notices.size(), 1u);
    }
}

// Saving "hello" changes the passed string to hello.wav and leaves the file only in wav/. It
// records that path in s_szSavedPath, closes the element and sets s_bClosed.
TEST_F(WaveDeviceTest, SaveWritesNamePlusWavAndMovesItIntoWav)
{
    RecordFor(1500);
    std::string name = "hello";
    ASSERT_EQ(g_waveRecorder.Save(name), 0u);
    EXPECT_EQ(name, "hello.wav");
    EXPECT_FALSE(fs::exists("hello.wav"));
    EXPECT_EQ(WaveLengthMs("wav/hello.wav"), 1500u);
    EXPECT_EQ(CWaveDevice::s_szSavedPath, "wav/hello.wav");
    EXPECT_EQ(CWaveDevice::s_bClosed, 1);
    EXPECT_EQ(wave.OpenCount(), 0u);

    // A second save finds the element closed: it fails, writes nothing.
    std::string again = "again";
    EXPECT_EQ(g_waveRecorder.Save(again), platform::WAVE_ERR_INVALID_DEVICE_ID);
    EXPECT_FALSE(fs::exists("again.wav"));
    EXPECT_FALSE(fs::exists("wav/again.wav"));

    // Play now reopens the saved file, on either instance.
    wave.log.clear();
    ASSERT_EQ(g_wavePlayer.Play(false, main), 0u);
    EXPECT_EQ(wave.log.front(), "Open(wav/hello.wav)=2");
}

// The existing wav/taken.wav keeps its 300 ms. The 1000 ms recording stays as taken.wav in the
// working directory, yet Save returns 0 and s_szSavedPath names the wav/ file.
TEST_F(WaveDeviceTest, SaveWithATakenNameLeavesTheRecordingInTheWorkingDirectory)
{
    WriteWave("wav/taken.wav", 300);
    RecordFor(1000);
    std::string name = "taken";
    EXPECT_EQ(g_waveRecorder.Save(name), 0u);
    EXPECT_EQ(WaveLengthMs("wav/taken.wav"), 300u);
    EXPECT_EQ(WaveLengthMs("taken.wav"), 1000u);
    EXPECT_EQ(CWaveDevice::s_szSavedPath, "wav/taken.wav");
}

// A file of that name in the working directory makes Save return WAVE_ERR_FILE_NOT_SAVED, leaving
// both the 4000 ms file and wav/ untouched; s_bClosed is still set.
TEST_F(WaveDeviceTest, SaveNeverReplacesAFileOfTheWorkingDirectory)
{
    WriteWave("tone.wav", 4000);  // the program's own dial tone
    RecordFor(1000);
    std::string name = "tone";
    EXPECT_EQ(g_waveRecorder.Save(name), platform::WAVE_ERR_FILE_NOT_SAVED);
    EXPECT_EQ(WaveLengthMs("tone.wav"), 4000u);
    EXPECT_FALSE(fs::exists("wav/tone.wav"));
    EXPECT_EQ(CWaveDevice::s_bClosed, 1);
}

TEST_F(WaveDeviceTest, SaveKeepsAnExtensionTypedByTheUser)
{
    RecordFor(500);
    std::string name = "x.wav";
    ASSERT_EQ(g_waveRecorder.Save(name), 0u);
    // ".wav" is appended regardless, which gives x.wav.wav.
    EXPECT_TRUE(fs::exists("wav/x.wav.wav"));
}

TEST_F(WaveDeviceTest, SaveRefusesANameTooLongForTheSavedPath)
{
    RecordFor(500);
    // kSavedPathMax - 8 name characters plus "wav/" and ".wav", 4 each, give exactly
    // kSavedPathMax; one character more is refused with WAVE_ERR_FILENAME_TOO_LONG, and
    // s_szSavedPath stays empty.
    std::string fits(kSavedPathMax - 8, 'n');  // "wav/" + name + ".wav" = 255
    std::string tooLong(kSavedPathMax - 7, 'n');
    EXPECT_EQ(g_waveRecorder.Save(tooLong), platform::WAVE_ERR_FILENAME_TOO_LONG);
    EXPECT_EQ(CWaveDevice::s_szSavedPath, "");
    // RecordFor opens a new empty buffer and records into it, so the second Save works on a fresh
    // take.
    RecordFor(500);
    EXPECT_EQ(g_waveRecorder.Save(fits), 0u);
    EXPECT_EQ(CWaveDevice::s_szSavedPath.size(), kSavedPathMax);
}

// With nothing saved and s_bClosed set, Play opens an empty buffer and plays it; the waiting play
// of that empty buffer uses no virtual time.
TEST_F(WaveDeviceTest, PlayWhileClosedWithNothingSavedOpensAnEmptyBuffer)
{
    CWaveDevice::s_bClosed = 1;
    const uint64_t before = sim.NowMs();
    EXPECT_EQ(g_wavePlayer.Play(false, main), 0u);
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Open()=1", "Play(1,wait)"}));
    EXPECT_EQ(sim.NowMs(), before);
}

// SetDevice(1) routes to the second of two outputs. Index 2 is out of range, fails with
// WAVE_ERR_OUTOFRANGE and runs the failure step.
TEST_F(WaveDeviceTest, SetDeviceRoutesToTheIndex)
{
    wave.outputDevices = {"Built-in Audio", "USB Audio Device"};
    WriteWave("error.wav", 200);
    ASSERT_EQ(g_wavePlayer.Open("error.wav"), 0u);
    EXPECT_EQ(g_wavePlayer.SetDevice(1), 0u);
    EXPECT_EQ(wave.OutputOf(g_wavePlayer.m_wDeviceID), 1);
    EXPECT_EQ(g_wavePlayer.SetDevice(2), platform::WAVE_ERR_OUTOFRANGE);
    EXPECT_EQ(CWaveDevice::s_bClosed, 1);
}

// Timers and notices aimed at a destroyed recorder box are dropped.
TEST_F(WaveDeviceTest, OwnerGoneDropsTimerAndNotices)
{
    ASSERT_EQ(g_waveRecorder.Open(""), 0u);
    const platform::WindowHandle handle = box->Handle();
    // The owner is marked destroyed before the window is freed; OwnerHandle still returns the old
    // handle afterwards.
    CWaveDevice::OwnerWindowDestroyed(box.get());
    box.reset();
    EXPECT_EQ(CWaveDevice::OwnerHandle(), handle);
    EXPECT_EQ(g_waveRecorder.Record(5000), 0u);
    // 6000 ms passes the 5000 ms self-stop, so both timer ticks and the end notice would have been
    // due to the owner.
    sim.Advance(6000);
    EXPECT_EQ(g_waveRecorder.Stop(), 0u);
    EXPECT_TRUE(boxProc.notices.empty());
}

}  // namespace
}  // namespace playback_test
