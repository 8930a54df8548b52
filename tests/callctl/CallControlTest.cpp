// Call control on the main window's thread: dialling, answering, hanging
// up, the PSTN switch, key injection, the ring cadence and the icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/Harness.h"

namespace {


// A monitor harness with a fake phone opened. Keys go in one per monitor pass, and the text sent
// to the client is read back from the harness log by prefix.
class CallControl : public ::testing::Test {
protected:
    MonitorHarness h;
    // Declared after h, so the harness is built before phone and driver refer to it.
    fake::Phone& phone = h.OpenFakePhone();
    fake::FakeGate& driver = h.gate;

    // Keys as the monitor thread delivers them.
    void Keys(const std::vector<uint8_t>& keys)
    {
        for (uint8_t key : keys) {
            phone.QueueKey(key);
            h.Passes(1);
        }
    }
    // Only the log lines starting with "command ", which is the text sent to the client.
    std::vector<std::string> Commands() const { return h.Log("command "); }
};

TEST_F(CallControl, LiftingPlaysTheDialToneAndTheFirstKeyStopsIt)
{
    // With playback marked done, lifting the handset starts the dial tone in the background, and
    // that clears g_bPlaybackDone while it plays.
    g_bPlaybackDone = 1;  // nothing playing before
    Keys({KEY_OFF_HOOK});
    EXPECT_EQ(g_bOffHook.load(), 1);
    EXPECT_EQ(h.Log("wave "), (std::vector<std::string>{"wave open tone.wav", "wave play background"}));
    EXPECT_EQ(g_bPlaybackDone.load(), 0);

    // A digit first stops and closes the tone, then starts the dialled text.
    Keys({'5'});
    EXPECT_EQ(h.Log("wave "), (std::vector<std::string>{"wave open tone.wav", "wave play background", "wave stop", "wave close"}));
    EXPECT_STREQ(g_szDialed, "5");
}

struct DialCase {
    const char* name;
    std::vector<uint8_t> keys;
    const char* command;
    bool playsRow;  // row 7's playback before the command
};

class Dialling : public CallControl, public ::testing::WithParamInterface<DialCase> {};

TEST_P(Dialling, HashEndsDialling)
{
    // Only rows 7 and 12 have playback files here; row 21 stays empty.
    g_hMainWnd->SetItemText(RowEditId(7), "seven.wav");
    g_hMainWnd->SetItemText(RowEditId(12), "twelve.wav");
    Keys({KEY_OFF_HOOK});
    // Marking the tone done and clearing the log leaves only the effects of the digits and the
    // hash to compare.
    g_bPlaybackDone = 1;  // the dial tone has ended
    h.log.Clear();

    Keys(GetParam().keys);
    Keys({KEY_HASH});
    std::vector<std::string> expected;
    // A row's playback is opened, played until it ends and closed before the command goes out.
    if (GetParam().playsRow) expected = {"wave open wav/seven.wav", "wave play wait", "wave close"};
    expected.push_back(std::string("command ") + GetParam().command);
    std::vector<std::string> seen = h.Log("wave ");
    for (const auto& c : Commands()) seen.push_back(c);
    EXPECT_EQ(seen, expected);
    // The playback comes before the command.
    if (GetParam().playsRow) {
        EXPECT_LT(h.log.IndexOf("wave close"), h.log.IndexOf(expected.back()));
    }
    EXPECT_EQ(g_nDialLen.load(), 0);
    EXPECT_STREQ(g_szDialed, "");
    // No line mode is set, so dialling stays on VoIP.
    EXPECT_TRUE(driver.LineModes().empty());
}

// A row number with playback plays it and then calls; "07", row 21 and a star code are called as
// dialled; 123 is called with a "+" prefix.
INSTANTIATE_TEST_SUITE_P(Numbers, Dialling,
                         ::testing::Values(DialCase{"SpeedDial7", {'7'}, "CALL 7", true},
                                           DialCase{"LeadingZero", {'0', '7'}, "CALL 07", false},
                                           DialCase{"EmptyRow21", {'2', '1'}, "CALL 21", false},
                                           DialCase{"StarFive", {KEY_STAR, '5'}, "CALL *5", false},
                                           DialCase{"Number123", {'1', '2', '3'}, "CALL +123", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Row 9 has no edit text here, so nothing is played, yet the call still goes out.
TEST_F(CallControl, SpeedDialOfARowWithoutPlaybackStillCalls)
{
    Keys({KEY_OFF_HOOK});
    g_bPlaybackDone = 1;
    h.log.Clear();
    Keys({'9', KEY_HASH});
    EXPECT_TRUE(h.Log("wave ").empty());
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command CALL 9"}));
}

TEST_F(CallControl, HashAloneSwitchesToPstnInAutoModeOnly)
{
    struct Row {
        int32_t voipOnly;
        int32_t state;
        int32_t onPstn;
        std::vector<intptr_t> modes;
    };
    // In auto mode a hash with no digits sets one line mode, 0, and moves to outgoing PSTN. In
    // VoIP-only mode the same keys leave the state idle and set no mode.
    for (const Row& row : {Row{0, CALL_PSTN_OUT, 1, {0}}, Row{1, CALL_IDLE, 0, {}}}) {
        driver.ClearTrace();
        g_nCallState = CALL_IDLE;
        g_bOnPstn = 0;
        g_bVoipOnly = row.voipOnly;
        Keys({KEY_OFF_HOOK, KEY_HASH});
        EXPECT_EQ(g_nCallState.load(), row.state) << "voipOnly " << row.voipOnly;
        EXPECT_EQ(g_bOnPstn.load(), row.onPstn) << "voipOnly " << row.voipOnly;
        EXPECT_EQ(driver.LineModes(), row.modes) << "voipOnly " << row.voipOnly;
        EXPECT_TRUE(Commands().empty());
        // Putting the handset down ends the row, so the next row starts with the handset down.
        Keys({KEY_ON_HOOK});
    }
}

TEST_F(CallControl, CallRingingWithHandsetLiftedIsAnsweredByStar)
{
    Keys({KEY_OFF_HOOK});
    std::snprintf(g_szCallId, sizeof g_szCallId, "%s", "1234");
    g_nCallState = CALL_INCOMING;
    // Star answers the ringing call: it becomes active, and the star is not recorded as a dialled
    // digit.
    Keys({KEY_STAR});
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command SET CALL 1234 STATUS INPROGRESS"}));
    EXPECT_EQ(g_nCallState.load(), CALL_ACTIVE);
    EXPECT_STREQ(g_szDialed, "");
}

TEST_F(CallControl, CallRingingWithHandsetLiftedIsRejectedByHangingUp)
{
    Keys({KEY_OFF_HOOK});
    std::snprintf(g_szCallId, sizeof g_szCallId, "%s", "77");
    g_nCallState = CALL_INCOMING;
    // Putting the handset down while it rings rejects the call and also clears the off-hook flag.
    Keys({KEY_ON_HOOK});
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command SET CALL 77 STATUS FINISHED"}));
    EXPECT_EQ(g_nCallState.load(), CALL_IDLE);
    EXPECT_EQ(g_bOffHook.load(), 0);
}

TEST_F(CallControl, LiftingAnswersARingingCallAndStopsTheBell)
{
    std::snprintf(g_szCallId, sizeof g_szCallId, "%s", "42");
    g_nCallState = CALL_INCOMING;
    g_bRinging = 1;
    h.window->SetTimer(TIMER_RING_OFF, kBellRingsMs);
    Keys({KEY_OFF_HOOK});
    EXPECT_EQ(g_bRinging, 0);
    // The bell gets exactly one ring-off (0), and its timer is cancelled.
    EXPECT_EQ(phone.rings, (std::vector<int>{0}));
    EXPECT_FALSE(h.TimerArmed(TIMER_RING_OFF));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command SET CALL 42 STATUS INPROGRESS"}));
    EXPECT_EQ(g_nCallState.load(), CALL_ACTIVE);
    EXPECT_TRUE(h.Log("wave open").empty());  // no dial tone during a call
}

TEST_F(CallControl, HangingUpWithHandsetDownOnlyFinishesTheCall)
{
    std::snprintf(g_szCallId, sizeof g_szCallId, "%s", "5");
    g_nCallState = CALL_ACTIVE;
    g_bOffHook = 0;
    Keys({KEY_ON_HOOK});
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command SET CALL 5 STATUS FINISHED"}));
    EXPECT_EQ(g_nCallState.load(), CALL_ACTIVE);
}

TEST_F(CallControl, DigitsWithTheHandsetDownAreIgnored)
{
    Keys({'1', '2', KEY_STAR, KEY_HASH});
    EXPECT_STREQ(g_szDialed, "");
    EXPECT_EQ(g_nDialLen.load(), 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(driver.Calls(qz::CODE_INJECT_KEY).empty());
}

TEST_F(CallControl, DialledTextNeverOverflows)
{
    Keys({KEY_OFF_HOOK});
    g_bPlaybackDone = 1;
    // 80 keys are more than kMaxDialedChars; the extra keys are dropped instead of growing
    // g_szDialed.
    std::vector<uint8_t> keys(80, '8');
    Keys(keys);
    EXPECT_EQ(g_nDialLen.load(), kMaxDialedChars);
    EXPECT_EQ(std::string(g_szDialed), std::string(kMaxDialedChars, '8'));
    Keys({KEY_HASH});
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command CALL +" + std::string(kMaxDialedChars, '8')}));
}

TEST_F(CallControl, ExtraKeysReachOtherProgramsOnly)
{
    struct Row {
        uint8_t key;
        bool focusInside;
        bool injected;
    };
    // Enter and the function key are injected only when the focus is in another window; with the
    // focus in the main window, and for digits and hash, nothing is injected.
    for (const Row& row : {Row{KEY_ENTER, false, true}, Row{KEY_ENTER, true, false}, Row{KEY_FUNC1, false, true},
                           Row{KEY_BACK, true, false}, Row{'5', false, false}, Row{KEY_HASH, false, false}}) {
        driver.ClearTrace();
        h.ui.SetFocusWindow(row.focusInside ? h.window.get() : nullptr);
        Keys({row.key});
        const auto calls = driver.Calls(qz::CODE_INJECT_KEY);
        if (row.injected) {
            // One injection is two driver calls, with param 0 and then param 1.
            ASSERT_EQ(calls.size(), 2u) << KeyName(row.key);
            // arg carries the key as a signed byte.
            EXPECT_EQ(calls[0].arg, static_cast<int8_t>(row.key));
            EXPECT_EQ(calls[0].param, 0);
            EXPECT_EQ(calls[1].param, 1);
        } else {
            EXPECT_TRUE(calls.empty()) << KeyName(row.key) << " focus inside " << row.focusInside;
        }
    }
}

TEST_F(CallControl, HashArrivesAsMinus120AndIsHandledAsHash)
{
    Keys({KEY_OFF_HOOK, '1', '2', '3'});
    h.posted.clear();
    Keys({KEY_HASH});
    // Exactly one key message is posted for the hash; its lParam is -120, its wParam is the
    // phone-key tag, and it still ends dialling.
    ASSERT_EQ(h.CountPosted(WM_PHONE_KEY), 1);
    EXPECT_EQ(h.posted.front().lParam, -120);
    EXPECT_EQ(h.posted.front().wParam, PHONE_KEY_TAG);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command CALL +123"}));
}

TEST_F(CallControl, PstnNoticePlaysAfterHalfASecond)
{
    h.playNotices = true;
    g_bPlaybackDone = 1;
    const uint64_t before = h.clock.NowMs();
    h.window->Post(WM_PSTN_NOTIFY, 0, 0);
    h.ui.RunPending();
    // The notice waits kNotifyPauseMs on the simulated clock before it plays.
    EXPECT_EQ(h.clock.NowMs() - before, kNotifyPauseMs);
    EXPECT_EQ(h.Log("wave "), (std::vector<std::string>{"wave open notify.wav", "wave play wait", "wave close"}));
}

TEST_F(CallControl, RingCadenceThreeSecondsOnOneOff)
{
    g_bRinging = 1;
    h.window->SetTimer(TIMER_RING_OFF, kBellRingsMs);
    // The ring-off at 3000 ms sends 0, and the next ring follows 1000 ms later with 1; the 999 + 1
    // split shows the off period is exactly one second, and the pattern repeats at 7000 and 8000.
    h.ui.Advance(3000);
    EXPECT_EQ(phone.rings, (std::vector<int>{0}));
    h.ui.Advance(999);
    EXPECT_EQ(phone.rings, (std::vector<int>{0}));
    h.ui.Advance(1);
    EXPECT_EQ(phone.rings, (std::vector<int>{0, 1}));
    h.ui.Advance(3000);
    EXPECT_EQ(phone.rings, (std::vector<int>{0, 1, 0}));
    h.ui.Advance(1000);
    EXPECT_EQ(phone.rings, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(CallControl, IconFramesCycleAndHoldTheLast)
{
    h.ui.TrayAdd(*h.window, IDI_READY, "tip", WM_TRAY_NOTIFY);
    h.window->SetTimer(TIMER_CALL_ICON, kCallIconMs);
    std::vector<int> shown;  // what the tray shows after each 500 ms tick
    for (int i = 0; i < 6; ++i) {
        h.ui.Advance(kCallIconMs);
        shown.push_back(h.ui.TrayIcon());
    }
    // After the four frames the last one is held for one extra tick, then the cycle starts again
    // at the first, and the timer stays armed.
    EXPECT_EQ(shown, (std::vector<int>{130, 131, 132, 133, 133, 130}));
    EXPECT_TRUE(h.TimerArmed(TIMER_CALL_ICON));
}

}  // namespace
