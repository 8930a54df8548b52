// The monitor thread's PSTN watch, driven pass by pass on virtual time.
#include <gtest/gtest.h>

#include "Harness.h"

namespace {


class PstnWatch : public ::testing::Test {
protected:
    MonitorHarness h;
    fake::Phone& phone = h.OpenFakePhone();
    fake::FakeGate& driver = h.gate;

    void Establish()
    {
        h.SetPstnRinging(true);
        h.Passes(12);
        ASSERT_EQ(h.Watch().m_bPstnRinging.load(), 1);
    }
};

TEST_F(PstnWatch, TwelveRingingPassesEstablishRingingAndSwitchTheFreeLine)
{
    h.SetPstnRinging(true);
    h.Passes(11);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 11);
    EXPECT_TRUE(driver.LineModes().empty());
    // The 11th ringing pass on the VoIP side already gives one notice.
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 1);

    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    EXPECT_EQ(g_nCallState.load(), CALL_PSTN_IN) << CallStateName(g_nCallState);
    EXPECT_EQ(g_bOnPstn.load(), 1);
    EXPECT_EQ(driver.LineModes(), (std::vector<intptr_t>{0}));

    // Switched: no more notices, no second switch.
    h.Passes(36);
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 1);
    EXPECT_EQ(driver.LineModes(), (std::vector<intptr_t>{0}));
}

struct BusyCase {
    const char* name;
    int32_t callState;
    int32_t offHook;
};

class PstnWatchBusy : public PstnWatch, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(PstnWatchBusy, NoSwitchAndAtMostThreeNoticesPerEpisode)
{
    g_nCallState = GetParam().callState;
    g_bOffHook = GetParam().offHook;
    h.SetPstnRinging(true);

    h.Passes(11);
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 1);
    h.Passes(11 * 5);  // six notice rounds in all
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 3);
    EXPECT_EQ(h.Watch().m_nNotifyCount.load(), 6);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);
    EXPECT_EQ(g_bOnPstn.load(), 0);
    EXPECT_EQ(g_nCallState.load(), GetParam().callState) << CallStateName(g_nCallState);
    EXPECT_TRUE(driver.LineModes().empty());
}

INSTANTIATE_TEST_SUITE_P(Busy, PstnWatchBusy,
                         ::testing::Values(BusyCase{"SkypeCallRinging", CALL_INCOMING, 0},
                                           BusyCase{"SkypeCallSetUp", CALL_OUTGOING, 0},
                                           BusyCase{"SkypeCallRunning", CALL_ACTIVE, 0},
                                           BusyCase{"HandsetLifted", CALL_IDLE, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PstnWatch, ShortBurstsDoNotAddUp)
{
    g_bOffHook = 1;  // stays on the VoIP side, so the count is all that moves
    for (int burst : {5, 4, 2}) {
        h.SetPstnRinging(true);
        h.Passes(burst);
        h.SetPstnRinging(false);
        h.Passes(3);
    }
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    h.SetPstnRinging(true);
    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    EXPECT_FALSE(h.TimerArmed(TIMER_RING_END));

    // Twelve ringing passes in a row do.
    h.Passes(10);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);
}

// A failed read of the ringing signal reads 0, which the active-low signal
// would take for ringing: it must count neither way.
struct FailedReadCase {
    const char* name;
    int32_t callState;
    int failEvery;
};

class PstnWatchFailedReads : public PstnWatch, public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(PstnWatchFailedReads, ScatteredFailuresOnAQuietLineNeverRing)
{
    g_nCallState = GetParam().callState;
    h.FailPstnReadsEvery(GetParam().failEvery);
    h.Passes(2000);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    EXPECT_EQ(g_bOnPstn.load(), 0);
    EXPECT_EQ(g_nCallState.load(), GetParam().callState) << CallStateName(g_nCallState);
    EXPECT_TRUE(driver.LineModes().empty());
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 0);
}

TEST_P(PstnWatchFailedReads, ARingingLineIsStillSeenThroughThem)
{
    g_nCallState = GetParam().callState;
    h.FailPstnReadsEvery(GetParam().failEvery);
    h.SetPstnRinging(true);
    // Twelve ringing reads are needed; the failed ones in between neither
    // count nor start the count again.
    const int n = GetParam().failEvery;
    const int passes = 12 + (12 - 1) / (n - 1);  // the 12th good read and the failed ones before it
    h.Passes(passes - 1);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);

    // Failed reads during the episode do not end it either.
    h.FailPstnReadsEvery(1);
    h.Passes(50);
    EXPECT_EQ(h.Watch().m_bRingEndArmed.load(), 0);
    EXPECT_FALSE(h.TimerArmed(TIMER_RING_END));
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PstnWatchFailedReads,
                         ::testing::Values(FailedReadCase{"IdleEveryFifthReadFails", CALL_IDLE, 5},
                                           FailedReadCase{"IdleEveryThirdReadFails", CALL_IDLE, 3},
                                           FailedReadCase{"SkypeCallEveryThirdReadFails", CALL_ACTIVE, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PstnWatch, PausesUnderFiveSecondsKeepOneEpisode)
{
    g_bOffHook = 1;
    Establish();
    h.Passes(22);  // two notices more: three in all
    ASSERT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 3);

    h.SetPstnRinging(false);
    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bRingEndArmed.load(), 1);
    EXPECT_TRUE(h.TimerArmed(TIMER_RING_END));
    h.ui.Advance(4900);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);

    // Ringing resumes inside the 5 s: timer 7 is stopped, same episode.
    h.SetPstnRinging(true);
    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bRingEndArmed.load(), 0);
    EXPECT_FALSE(h.TimerArmed(TIMER_RING_END));
    h.Passes(33);
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 3);

    // A pause of 5 s ends the episode; the next one has its own notices.
    h.SetPstnRinging(false);
    h.Passes(1);
    h.ui.Advance(kRingEndMs);
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 0);
    EXPECT_EQ(h.Watch().m_nNotifyCount.load(), 0);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    EXPECT_EQ(h.Watch().m_bRecheckLine.load(), 1);
    h.SetPstnRinging(true);
    h.Passes(11);
    EXPECT_EQ(h.CountPosted(WM_PSTN_NOTIFY), 4);
}

TEST_F(PstnWatch, TimerEightSwitchesBackAfterOneSecondOfIdleLine)
{
    Establish();
    h.SetLineInUse(true);  // the user answered on the PSTN line
    h.SetPstnRinging(false);
    h.Passes(1);
    h.ui.Advance(kRingEndMs);   // the ringing episode ends
    h.Passes(3);
    EXPECT_FALSE(h.TimerArmed(TIMER_LINE_IDLE));

    h.SetLineInUse(false);  // hung up
    h.Passes(1);
    EXPECT_EQ(h.Watch().m_bLineIdleArmed.load(), 1);
    EXPECT_TRUE(h.TimerArmed(TIMER_LINE_IDLE));
    h.ui.Advance(kLineIdleMs - 1);
    EXPECT_EQ(g_bOnPstn.load(), 1);
    h.ui.Advance(1);
    EXPECT_EQ(g_bOnPstn.load(), 0);
    EXPECT_EQ(g_nCallState.load(), CALL_IDLE);
    EXPECT_EQ(driver.LineModes(), (std::vector<intptr_t>{0, 1}));
    EXPECT_EQ(h.Watch().m_bLineIdleArmed.load(), 0);
}

TEST_F(PstnWatch, LineInUseAgainStopsTimerEight)
{
    g_nCallState = CALL_PSTN_OUT;
    g_bOnPstn = 1;
    h.Passes(1);
    ASSERT_TRUE(h.TimerArmed(TIMER_LINE_IDLE));
    h.ui.Advance(500);
    h.SetLineInUse(true);
    h.Passes(1);
    EXPECT_FALSE(h.TimerArmed(TIMER_LINE_IDLE));
    EXPECT_EQ(h.Watch().m_bLineIdleArmed.load(), 0);
    h.ui.Advance(2000);
    EXPECT_EQ(g_bOnPstn.load(), 1);
    EXPECT_EQ(g_nCallState.load(), CALL_PSTN_OUT);
}

TEST_F(PstnWatch, SecondOutgoingPstnCallAlsoSwitchesBack)
{
    // After one switch back by timer 8, the next idle line arms it again.
    for (int round = 0; round < 2; ++round) {
        g_nCallState = CALL_PSTN_OUT;
        g_bOnPstn = 1;
        h.Passes(1);
        ASSERT_TRUE(h.TimerArmed(TIMER_LINE_IDLE)) << "round " << round;
        h.ui.Advance(kLineIdleMs);
        EXPECT_EQ(g_bOnPstn.load(), 0) << "round " << round;
    }
}

TEST_F(PstnWatch, VoipOnlyStopsTheWatch)
{
    Establish();
    g_bVoipOnly = 1;
    h.SetPstnRinging(false);
    h.Passes(5);
    h.ui.Advance(10000);
    h.Passes(5);
    EXPECT_FALSE(h.TimerArmed(TIMER_RING_END));
    EXPECT_FALSE(h.TimerArmed(TIMER_LINE_IDLE));
    EXPECT_EQ(g_bOnPstn.load(), 1);
    EXPECT_EQ(driver.LineModes(), (std::vector<intptr_t>{0}));

    // Ringing is not even counted in "VoIP Only".
    h.Watch().m_nRingRounds = 0;
    h.SetPstnRinging(true);
    h.Passes(20);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);

    // Back to "Auto": the episode ends and the idle line switches back.
    g_bVoipOnly = 0;
    h.SetPstnRinging(false);
    h.Passes(1);
    h.ui.Advance(kRingEndMs);
    h.Passes(1);
    h.ui.Advance(kLineIdleMs);
    EXPECT_EQ(g_bOnPstn.load(), 0);
    EXPECT_EQ(driver.LineModes(), (std::vector<intptr_t>{0, 1}));
}

struct GateCase {
    const char* name;
    int32_t ready;
    int32_t attached;
};

class PstnWatchGate : public PstnWatch, public ::testing::WithParamInterface<GateCase> {};

TEST_P(PstnWatchGate, NoWatchAndNoKeysWithoutReadinessOrAttachment)
{
    g_bReady = GetParam().ready;
    g_bDeviceAttached = GetParam().attached;
    h.SetPstnRinging(true);
    phone.QueueKey('5');
    h.Passes(20);
    EXPECT_EQ(h.Watch().m_nRingRounds.load(), 0);
    EXPECT_EQ(h.CountPosted(WM_PHONE_KEY), 0);
    EXPECT_EQ(fake::Stats().polls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Gate, PstnWatchGate,
                         ::testing::Values(GateCase{"NotReady", 0, 1}, GateCase{"Detached", 1, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
