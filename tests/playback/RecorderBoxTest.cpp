// The recorder box through its states, on virtual time.
#include <gtest/gtest.h>

#include <functional>

#include "PlaybackFixture.h"
#include "playback/InfoDlg.h"
#include "playback/RecordDlg.h"
#include "playback/SelFileDlg.h"

namespace playback_test {
namespace {

// Drives the recorder dialog through its Record, Stop, Play and Save states on the simulator's
// virtual clock, and checks the buttons, the seconds field, the slider and the wave log after each
// step. ButtonStates holds the enabled flags of the four buttons, so a whole state compares in one
// EXPECT_EQ, and kOpened, kRecording and kStopped name the patterns the tests expect. RunBox
// installs a modal script for IDD_RECORD and then calls the main window's Record handler, so
// checks inside a script run while the box is open and checks after RunBox see what closing the
// box left behind. Tick advances virtual time by one record-timer period, and that is what drives
// recording progress and the restore after playback.
struct ButtonStates {
    bool record, play, stop, save;
    bool operator==(const ButtonStates&) const = default;
};

// Lets gtest print both sides of a failed ButtonStates comparison as four labelled flags.
std::ostream& operator<<(std::ostream& os, const ButtonStates& s)
{
    return os << "Record " << s.record << " Play " << s.play << " Stop " << s.stop << " Save " << s.save;
}

constexpr ButtonStates kOpened{true, false, false, false};
// While recording, only Stop is enabled.
constexpr ButtonStates kRecording{false, false, true, false};
// Record, Play and Save are enabled; this is also the state after the twentieth tick ends a
// recording on its own.
constexpr ButtonStates kStopped{true, true, false, true};

class RecorderBoxTest : public PlaybackFixture {
protected:
    // Reads the buttons in the field order of ButtonStates: record, play, stop, save.
    static ButtonStates Buttons(SimWindow& box)
    {
        return {box.IsItemEnabled(IDC_REC_RECORD), box.IsItemEnabled(IDC_REC_PLAY), box.IsItemEnabled(IDC_REC_STOP),
                box.IsItemEnabled(IDC_REC_SAVE)};
    }
    // Opens the box from the main window's Record button and runs `script`.
    void RunBox(std::function<void(SimWindow&)> script)
    {
        // The script's return value is IDCANCEL, so each run ends as a cancel once its checks are
        // done.
        sim.ui.SetModalScript(IDD_RECORD, [script](SimWindow& box) {
            script(box);
            return platform::IDCANCEL;
        });
        // Opens the box modally, so this returns only after the script above has run and the box
        // has ended.
        OnRecord(*main);
    }
    // Only the click itself must be accepted; each test checks separately whether the save
    // succeeded, failed or showed an error.
    void Save(SimWindow& box, const std::string& name)
    {
        box.Type(IDC_REC_NAME, name);
        EXPECT_TRUE(box.Click(IDC_REC_SAVE));
    }
    // One 250 ms tick of virtual time.
    void Tick() { sim.Advance(RECORD_TICK_MS); }
    // True while TIMER_RECORD is set on this box; tests use it to see that a stop, by hand or at
    // the end, removes the timer.
    bool TimerArmed(const SimWindow& box) const { return sim.ui.TimerArmed(box, TIMER_RECORD); }
};

// Whole seconds keep a trailing point with no zero ("1.", "0."), and quarter values show only the
// digits they need, as the seconds field shows them.
TEST(FormatSecondsTest, AsTheFieldShowsThem)
{
    const std::vector<std::pair<double, const char*>> cases = {
        {0.25, "0.25"}, {0.5, "0.5"}, {0.75, "0.75"}, {1.0, "1."}, {1.25, "1.25"},
        {2.0, "2."},    {4.75, "4.75"}, {5.0, "5."}, {0.0, "0."},
    };
    // Streams the input into the failure message so that a failing case names its seconds.
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatSeconds(seconds), text) << seconds;
}

// Checks the box before any click: enabled controls, fonts, the slider at zero, and that the box
// became CWaveDevice's owner window.
TEST_F(RecorderBoxTest, OpensWithItsControlsAndAppliesTheStopRule)
{
    RunBox([&](SimWindow& box) {
        EXPECT_EQ(Buttons(box), kOpened);
        EXPECT_FALSE(box.IsItemEnabled(IDC_REC_SLIDER));
        EXPECT_FALSE(box.IsItemEnabled(IDC_REC_SECONDS));
        EXPECT_TRUE(box.IsItemEnabled(IDC_REC_NAME));
        EXPECT_EQ(box.GetItemText(IDC_REC_PLAY), " Play");
        for (int id : {IDC_REC_STOP, IDC_REC_SAVE, IDC_REC_PLAY, IDC_REC_RECORD})
            EXPECT_EQ(box.GetItemFont(id), kHeadingFont) << id;
        EXPECT_EQ(box.GetItemFont(IDC_REC_NAME), kDialogFont);
        EXPECT_EQ(box.SliderPos(IDC_REC_SLIDER), 0);
        // The box is the window that CWaveDevice aims its timer and notices at.
        EXPECT_EQ(CWaveDevice::OwnerHandle(), box.Handle());
    });
    // The player is stopped and closed before the box opens its buffer; that
    // first failing stop (and its close) sets the class-wide closed flag, and
    // the box's own open clears it again, so the box closes its buffer when
    // it goes.
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Stop(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID", "Open()=1", "Close(1)"}));
    // Every buffer opened while the box ran is closed after it ends.
    EXPECT_EQ(wave.OpenCount(), 0u);
    // Exactly one modal run took place, for the recorder dialog.
    EXPECT_EQ(sim.ui.ModalRuns(), (std::vector<int>{IDD_RECORD}));
}

// Twenty ticks of 250 ms make 5 s. Each tick adds a quarter second to the field and 5 to the
// slider, so tick 20 reads "5." at slider 100, and the box has stopped without a click.
TEST_F(RecorderBoxTest, RecordingRunsTwentyTicksThenStops)
{
    // Sets the player's end flag before the box opens; EveryOpeningLeavesNothingOpen shows that
    // the box cleans up whichever value the flag holds.
    g_bPlaybackDone = 1;
    RunBox([&](SimWindow& box) {
        box.Click(IDC_REC_RECORD);
        EXPECT_EQ(Buttons(box), kRecording);
        EXPECT_TRUE(TimerArmed(box));
        // Read after the Record click, when the recorder's element for this take is in place.
        const platform::WaveElement id = g_waveRecorder.m_wDeviceID;
        const char* shown[] = {"0.25", "0.5", "0.75", "1.", "1.25", "1.5", "1.75", "2.", "2.25", "2.5",
                               "2.75", "3.", "3.25", "3.5", "3.75", "4.", "4.25", "4.5", "4.75", "5."};
        for (int tick = 1; tick <= 20; ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            Tick();
            EXPECT_EQ(box.GetItemText(IDC_REC_SECONDS), shown[tick - 1]);
            // The slider moves 5 per tick, so tick 20 gives 5 × 20 = 100.
            EXPECT_EQ(box.SliderPos(IDC_REC_SLIDER), tick * 5);
            EXPECT_EQ(Buttons(box), tick < 20 ? kRecording : kStopped);
        }
        EXPECT_FALSE(TimerArmed(box));
        // The take is exactly 20 × 250 = 5000 ms long.
        EXPECT_EQ(wave.LengthMs(id), 5000u);
        // No further tick comes: the field stays at its last value.
        Tick();
        EXPECT_EQ(box.GetItemText(IDC_REC_SECONDS), "5.");
    });
}

// A stop at 100 ms, before any tick, leaves the seconds field empty but still moves the slider to
// 100 and keeps a 100 ms take.
TEST_F(RecorderBoxTest, StopBeforeTheFirstTick)
{
    g_bPlaybackDone = 1;
    RunBox([&](SimWindow& box) {
        box.Click(IDC_REC_RECORD);
        sim.Advance(100);
        box.Click(IDC_REC_STOP);
        EXPECT_EQ(Buttons(box), kStopped);
        EXPECT_EQ(box.GetItemText(IDC_REC_SECONDS), "");
        EXPECT_EQ(box.SliderPos(IDC_REC_SLIDER), 100);
        EXPECT_FALSE(TimerArmed(box));
        EXPECT_EQ(wave.LengthMs(g_waveRecorder.m_wDeviceID), 100u);

        // Play of that short recording: the one tick after it brings the
        // field to 0 seconds, the value m_dSeconds held.
        box.Click(IDC_REC_PLAY);
        Tick();
        EXPECT_EQ(box.GetItemText(IDC_REC_SECONDS), "0.");
        EXPECT_EQ(Buttons(box), kStopped);
    });
}

// Eight ticks record 2 s. Save writes the take to wav/hello.wav and closes the recorder element,
// so a second Save writes nothing. Play then opens the saved file and plays it, waiting for its
// end.
TEST_F(RecorderBoxTest, PlayAfterSavePlaysTheSavedFile)
{
    g_bPlaybackDone = 1;
    RunBox([&](SimWindow& box) {
        box.Click(IDC_REC_RECORD);
        for (int i = 0; i < 8; ++i) Tick();
        box.Click(IDC_REC_STOP);
        EXPECT_EQ(box.GetItemText(IDC_REC_SECONDS), "2.");

        const uint64_t slept = sim.clock.SleptMs();
        Save(box, "hello");
        // Saving sleeps exactly 200 ms of virtual time; the difference is taken so that earlier
        // sleeps do not count.
        EXPECT_EQ(sim.clock.SleptMs() - slept, 200u);
        EXPECT_EQ(WaveLengthMs("wav/hello.wav"), 2000u);
        EXPECT_EQ(box.GetItemText(IDC_REC_NAME), "");
        EXPECT_TRUE(box.IsItemEnabled(IDC_REC_SAVE));
        EXPECT_TRUE(sim.ui.MessageBoxes().empty());

        // A second Save fails silently: the device closed at the first.
        Save(box, "second");
        // The second name reaches neither the wav folder nor the working directory.
        EXPECT_FALSE(fs::exists("wav/second.wav"));
        EXPECT_FALSE(fs::exists("second.wav"));
        EXPECT_TRUE(sim.ui.MessageBoxes().empty());
        EXPECT_EQ(box.GetItemText(IDC_REC_NAME), "");

        wave.log.clear();
        // The click plays while waiting, so the virtual clock moves by the file's full 2000 ms
        // before Click returns.
        const uint64_t before = sim.NowMs();
        box.Click(IDC_REC_PLAY);
        // ASSERT, because the next two lines index the log.
        ASSERT_GE(wave.log.size(), 2u);
        EXPECT_EQ(wave.log[0].substr(0, 20), "Open(wav/hello.wav)=");
        EXPECT_EQ(wave.log[1].substr(0, 5), "Play(");
        EXPECT_EQ(sim.NowMs() - before, 2000u);  // played waiting
        // While the playback is pending, only Stop and Save are enabled and the slider is back at
        // 0.
        EXPECT_EQ((ButtonStates{false, false, true, true}), Buttons(box));
        EXPECT_EQ(box.SliderPos(IDC_REC_SLIDER), 0);

        // The tick after the playback restores the field and stops.
        Tick();
        EXPECT_EQ(box.GetItemText(IDC_REC_SECONDS), "2.");
        EXPECT_EQ(box.SliderPos(IDC_REC_SLIDER), 100);
        EXPECT_EQ(Buttons(box), kStopped);
    });
}

// Each bad name shows one Error box owned by the recorder box and clears the field. A name of
// exactly kMaxRecordingName characters then saves, which shows that the limit is inclusive and
// that the failed attempts kept the take.
TEST_F(RecorderBoxTest, NameChecks)
{
    g_bPlaybackDone = 1;
    struct NameCase {
        std::string name;
        const char* message;
    };
    // The empty name and one character over the limit come first; then there is one case per
    // forbidden character, placed between letters so that only that character is wrong.
    std::vector<NameCase> cases = {{"", kMsgNoName}, {std::string(kMaxRecordingName + 1, 'x'), kMsgNameTooLong}};
    for (char c : std::string("/\\:*?\"<>|")) cases.push_back({std::string("a") + c + "b", kMsgBadChar});
    RunBox([&](SimWindow& box) {
        box.Click(IDC_REC_RECORD);
        Tick();
        box.Click(IDC_REC_STOP);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const size_t shown = sim.ui.MessageBoxes().size();
            Save(box, c.name);
            // ASSERT, so that back() below refers to the box this Save showed.
            ASSERT_EQ(sim.ui.MessageBoxes().size(), shown + 1);
            EXPECT_EQ(sim.ui.MessageBoxes().back().text, c.message);
            EXPECT_EQ(sim.ui.MessageBoxes().back().caption, "Error");
            EXPECT_EQ(sim.ui.MessageBoxes().back().owner, box.Handle());
            EXPECT_EQ(box.GetItemText(IDC_REC_NAME), "");
            EXPECT_TRUE(box.IsItemEnabled(IDC_REC_SAVE));
        }
        // Nothing was saved; the recording is still there to be saved.
        const size_t shown = sim.ui.MessageBoxes().size();
        Save(box, std::string(kMaxRecordingName, 'y'));
        EXPECT_EQ(sim.ui.MessageBoxes().size(), shown);
        EXPECT_TRUE(fs::exists("wav/" + std::string(kMaxRecordingName, 'y') + ".wav"));
    });
    // Pins the exact message text, which lists the forbidden characters separated by spaces.
    EXPECT_EQ(std::string(kMsgBadChar), "File name cloud not include\n / \\ : * ? \" < > |");
}

// Ending the box in the middle of a recording closes the element and writes no wave file.
// Advancing 10 s past the 5 s limit then leaves nothing queued for the box that is gone.
TEST_F(RecorderBoxTest, ClosingWhileRecordingDiscardsTheRecording)
{
    g_bPlaybackDone = 1;
    platform::WaveElement id = 0;
    SimWindow* seen = nullptr;
    RunBox([&](SimWindow& box) {
        seen = &box;
        box.Click(IDC_REC_RECORD);
        id = g_waveRecorder.m_wDeviceID;
        Tick();
        Tick();
        // ASSERT, because the checks after RunBox only mean something if recording was live when
        // the box ended.
        ASSERT_TRUE(wave.IsRecording(id));
    });
    EXPECT_FALSE(wave.IsOpen(id));
    EXPECT_EQ(wave.log.back(), "Close(" + std::to_string(id) + ")");
    EXPECT_TRUE(ListWaveFiles("wav").empty());
    // The sound system's late notices find no box.
    sim.Advance(10000);
    EXPECT_EQ(sim.ui.PendingCount(), 0u);
}

TEST_F(RecorderBoxTest, EscClosesTheBoxAndItsBuffer)
{
    g_bPlaybackDone = 1;
    RunBox([&](SimWindow& box) {
        box.PressEscape();
        EXPECT_TRUE(box.Ended());
    });
    EXPECT_EQ(wave.OpenCount(), 0u);
}

// The values 0, 1, 0 run the box three times in a row, so a buffer left open by one run would show
// as a count above one in the next.
TEST_F(RecorderBoxTest, EveryOpeningLeavesNothingOpen)
{
    // Whatever the player's end flag, every box closes the buffer it opened.
    for (int done : {0, 1, 0}) {
        SCOPED_TRACE("g_bPlaybackDone " + std::to_string(done));
        g_bPlaybackDone = static_cast<uint8_t>(done);
        RunBox([&](SimWindow& box) {
            EXPECT_EQ(wave.OpenCount(), 1u);
            EXPECT_TRUE(wave.IsOpen(g_waveRecorder.m_wDeviceID));
            box.Click(IDC_REC_RECORD);
            Tick();
            box.Click(IDC_REC_STOP);
        });
        EXPECT_EQ(wave.OpenCount(), 0u);
    }
}

// With the name field focused, Enter acts as Stop and never ends the box or saves. The name is
// kept, and in the recording step Enter stops a take of two ticks, 500 ms.
TEST_F(RecorderBoxTest, EnterPressesStopAndNeverEndsTheBox)
{
    g_bPlaybackDone = 1;
    RunBox([&](SimWindow& box) {
        struct Step {
            const char* what;
            std::function<void()> before;
            ButtonStates after;
        };
        // Each step runs its action, then types "mum" and presses Enter; after is the button state
        // expected once Enter is handled.
        const std::vector<Step> steps = {
            {"opened", [] {}, kOpened},
            {"recording", [&] { box.Click(IDC_REC_RECORD); Tick(); Tick(); }, kStopped},
            {"stopped", [] {}, kStopped},
            {"played back, before the tick that stops", [&] { box.Click(IDC_REC_PLAY); }, kStopped},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.before();
            box.Type(IDC_REC_NAME, "mum");
            box.PressEnter();
            EXPECT_FALSE(box.Ended());
            EXPECT_EQ(Buttons(box), step.after);
            EXPECT_EQ(box.GetItemText(IDC_REC_NAME), "mum");
        }
        // Enter stopped the recording at 0.5 s; the take is still there.
        EXPECT_FALSE(TimerArmed(box));
        EXPECT_EQ(wave.LengthMs(g_waveRecorder.m_wDeviceID), 500u);
        Save(box, "mum");
        EXPECT_EQ(WaveLengthMs("wav/mum.wav"), 500u);
        // Enter on a focused button presses that button.
        box.SetFocusItem(IDC_REC_RECORD);
        box.PressEnter();
        EXPECT_EQ(Buttons(box), kRecording);
        EXPECT_FALSE(box.Ended());
    });
}

// A save named "tone" must not replace tone.wav in the working directory. The box shows
// kMsgNameTaken and leaves that file byte for byte. It keeps the 6-tick take, plays that take
// rather than an earlier saved file, and later saves it as dial.
TEST_F(RecorderBoxTest, NameOfAFileInTheWorkingDirectoryIsRefusedAndTheTakeKept)
{
    g_bPlaybackDone = 1;
    WriteWave("tone.wav", 300);
    const std::string tone = ReadFile("tone.wav");
    RunBox([&](SimWindow& box) {
        box.Click(IDC_REC_RECORD);
        for (int i = 0; i < 6; ++i) Tick();
        box.Click(IDC_REC_STOP);
        const platform::WaveElement take = g_waveRecorder.m_wDeviceID;

        Save(box, "tone");
        ASSERT_EQ(sim.ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(sim.ui.MessageBoxes().back().text, kMsgNameTaken);
        EXPECT_EQ(sim.ui.MessageBoxes().back().caption, "Error");
        EXPECT_EQ(box.GetItemText(IDC_REC_NAME), "");
        EXPECT_TRUE(box.IsItemEnabled(IDC_REC_SAVE));
        EXPECT_EQ(ReadFile("tone.wav"), tone);
        EXPECT_FALSE(fs::exists("wav/tone.wav"));

        // The take is kept: Play plays it, not a file saved before.
        EXPECT_TRUE(wave.IsOpen(take));
        wave.log.clear();
        box.Click(IDC_REC_PLAY);
        ASSERT_FALSE(wave.log.empty());
        // The log starts with Play on the take's id, with no Open before it, so no file was
        // reopened.
        EXPECT_EQ(wave.log[0], "Play(" + std::to_string(take) + ",wait)");
        // The tick after playback brings the box back to its stopped state before the next Save.
        Tick();

        // And it can still be saved under another name.
        Save(box, "dial");
        // There is still only the one error box from the refused name.
        EXPECT_EQ(sim.ui.MessageBoxes().size(), 1u);
        // 6 ticks × 250 ms = 1500 ms.
        EXPECT_EQ(WaveLengthMs("wav/dial.wav"), 1500u);
    });
}

TEST_F(RecorderBoxTest, SecondsFieldIsRightAligned)
{
    RunBox([&](SimWindow& box) {
        EXPECT_EQ(box.Control(IDC_REC_SECONDS)->align, platform::TextAlign::Right);
        EXPECT_EQ(box.Control(IDC_REC_NAME)->align, platform::TextAlign::Left);
    });
}

// The help command runs the information dialog. Its six controls use kHeadingFont, OK ends it with
// IDOK, and ran proves that the script ran at all.
TEST_F(RecorderBoxTest, InformationBoxSetsTheHeadingFont)
{
    bool ran = false;
    sim.ui.SetModalScript(IDD_INFO, [&](SimWindow& box) {
        ran = true;
        for (int id : {IDC_INFO_MODE, IDC_INFO_VOIP, IDC_INFO_EDIT, IDC_INFO_RECORD, IDC_INFO_SELECT, IDC_INFO_OK})
            EXPECT_EQ(box.GetItemFont(id), kHeadingFont) << id;
        EXPECT_TRUE(box.Click(platform::IDOK));
        EXPECT_EQ(box.Result(), platform::IDOK);
        return 0;
    });
    OnHelp(*main);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace playback_test
