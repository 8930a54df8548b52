// The monitor loop's rest while the telephone rests, on virtual time: when
// it rests, what ends the rest, and that the PSTN watch counts as it does
// at the normal pace.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "Harness.h"
#include "device/PhoneDevice.h"

namespace {

using platform::sim::WaitRecord;

class MonitorRest : public ::testing::Test {
protected:
    MonitorHarness h;
    fake::Phone& phone = h.OpenFakePhone();
    fake::FakeGate& driver = h.gate;

    // One pass with the window's messages delivered after it; the wait that
    // followed it, if any.
    std::optional<WaitRecord> Pass()
    {
        const size_t before = h.threads.Waits().size();
        h.monitor->MonitorPass();
        h.ui.Advance(0);
        const auto waits = h.threads.Waits();
        if (waits.size() == before) return std::nullopt;
        return waits.back();
    }
    static bool IsRest(const std::optional<WaitRecord>& w) { return w && w->askedMs == kRestPassMs; }
    static bool IsTopUp(const std::optional<WaitRecord>& w) { return w && w->askedMs == kMinIdlePassMs; }

    // Runs `action` `afterMs` into the next wait.
    void DuringNextWait(uint64_t afterMs, std::function<void()> action)
    {
        h.threads.SetMeanwhile([this, afterMs, action] {
            h.threads.SetMeanwhile(nullptr);
            h.ui.Advance(afterMs);
            action();
        });
    }
};

TEST_F(MonitorRest, RestsWhileTheTelephoneRests)
{
    const auto w = Pass();
    ASSERT_TRUE(IsRest(w));
    EXPECT_FALSE(w->woken);
    EXPECT_EQ(w->waitedMs, kRestPassMs);
    EXPECT_TRUE(IsRest(Pass()));
}

struct BusyState {
    const char* name;
    std::function<void(CPstnWatch&)> set;
};

void PrintTo(const BusyState& row, std::ostream* os) { *os << row.name; }

class MonitorRestBusy : public MonitorRest, public ::testing::WithParamInterface<BusyState> {};

TEST_P(MonitorRestBusy, KeepsTheNormalPace)
{
    g_bVoipOnly = 1;  // the watch keeps its flags as they are set here
    GetParam().set(h.Watch());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsTopUp(Pass())) << "pass " << i;
}

INSTANTIATE_TEST_SUITE_P(
    States, MonitorRestBusy,
    ::testing::Values(BusyState{"HandsetLifted", [](CPstnWatch&) { g_bOffHook = 1; }},
                      BusyState{"CallRingingIn", [](CPstnWatch&) { g_nCallState = CALL_INCOMING; }},
                      BusyState{"CallBeingSetUp", [](CPstnWatch&) { g_nCallState = CALL_OUTGOING; }},
                      BusyState{"CallInProgress", [](CPstnWatch&) { g_nCallState = CALL_ACTIVE; }},
                      BusyState{"OnThePstnLine", [](CPstnWatch&) {
                                    g_nCallState = CALL_PSTN_OUT;
                                    g_bOnPstn = 1;
                                }},
                      BusyState{"PstnRingingEstablished", [](CPstnWatch& w) { w.m_bPstnRinging = 1; }},
                      BusyState{"RingingEpisodeEnding", [](CPstnWatch& w) { w.m_bRingEndArmed = 1; }},
                      BusyState{"LineIdleTimerRunning", [](CPstnWatch& w) { w.m_bLineIdleArmed = 1; }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MonitorRest, KeyOnItsWayToTheWindowKeepsTheNormalPace)
{
    phone.QueueKey('5');
    h.monitor->MonitorPass();  // posts the key, no wait after a busy pass
    EXPECT_EQ(h.threads.Waits().size(), 0u);
    h.monitor->MonitorPass();  // the key is not handled yet
    ASSERT_EQ(h.threads.Waits().size(), 1u);
    EXPECT_EQ(h.threads.Waits().back().askedMs, kMinIdlePassMs);
    h.ui.RunPending();  // handled
    EXPECT_EQ(h.CountPosted(WM_PHONE_KEY), 1);
    EXPECT_TRUE(IsRest(Pass()));
}

TEST_F(MonitorRest, LiftIsSeenByThePassAfterTheRestAndEndsIt)
{
    ASSERT_TRUE(IsRest(Pass()));
    uint64_t liftedAt = 0;
    DuringNextWait(7, [&] {
        liftedAt = h.clock.NowMs();
        phone.QueueKey(KEY_OFF_HOOK);
    });
    ASSERT_TRUE(IsRest(Pass()));  // the adapter tells nobody: the rest runs out
    EXPECT_EQ(h.CountPosted(WM_PHONE_KEY), 0);

    EXPECT_FALSE(Pass());  // sees the lift: busy, no wait
    ASSERT_EQ(h.CountPosted(WM_PHONE_KEY), 1);
    EXPECT_EQ(g_bOffHook.load(), 1);
    EXPECT_LE(h.clock.NowMs() - liftedAt, kRestPassMs);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsTopUp(Pass())) << "pass " << i;

    // Hung up: resting again.
    phone.QueueKey(KEY_ON_HOOK);
    EXPECT_FALSE(Pass());
    EXPECT_EQ(g_bOffHook.load(), 0);
    EXPECT_TRUE(IsRest(Pass()));
}

int RingReads(const fake::FakeGate& gate)
{
    int n = 0;
    for (const std::string& line : gate.Trace())
        if (line.rfind("usb.r 15", 0) == 0) ++n;
    return n;
}

TEST_F(MonitorRest, RestingPassesReadTheRingingOnlyNowAndThen)
{
    const int polls = fake::Stats().polls;
    const int reads = RingReads(driver);
    const int passes = 4 * static_cast<int>(kRestsPerRingRead);
    for (int i = 0; i < passes; ++i) ASSERT_TRUE(IsRest(Pass())) << "pass " << i;
    // The first pass follows no rest and reads; then one in kRestsPerRingRead.
    EXPECT_EQ(RingReads(driver) - reads, passes / static_cast<int>(kRestsPerRingRead));
    EXPECT_EQ(fake::Stats().polls - polls, passes) << "the telephone is looked at every pass";

    // A rest cut short is no rest: the next pass reads.
    ASSERT_TRUE(IsRest(Pass()));
    DuringNextWait(3, [&] { h.monitor->Wake(); });
    Pass();
    const int before = RingReads(driver);
    Pass();
    EXPECT_EQ(RingReads(driver), before + 1);
}

TEST_F(MonitorRest, PstnRingIsHeardWithinAFewRestsAndEndsThem)
{
    for (uint32_t i = 0; i < kRestsPerRingRead; ++i) ASSERT_TRUE(IsRest(Pass()));
    const uint64_t ringFrom = h.clock.NowMs() + 12;
    DuringNextWait(12, [&] { h.SetPstnRinging(true); });
    uint32_t rests = 0;
    uint64_t heardAt = 0;
    while (h.Watch().m_nRingRounds.load() == 0) {
        ASSERT_LT(rests, kRestsPerRingRead + 1) << "the ringing was not heard";
        heardAt = h.clock.NowMs();
        if (IsRest(Pass())) ++rests;
    }
    EXPECT_LE(heardAt - ringFrom, kRestsPerRingRead * kRestPassMs);

    // Every counted pass at the watch's own pace: no rest until established.
    for (int i = 1; i < 12; ++i) {
        const auto w = Pass();
        EXPECT_FALSE(IsRest(w)) << "ringing pass " << i;
    }
    EXPECT_FALSE(IsRest(Pass()));
    EXPECT_EQ(h.Watch().m_bPstnRinging.load(), 1);
    EXPECT_EQ(g_nCallState.load(), CALL_PSTN_IN) << CallStateName(g_nCallState);
}

// What the window's thread does while the loop rests ends the rest at the
// moment it happens.
struct WakeCase {
    const char* name;
    std::function<void(MonitorHarness&)> act;
    bool loopEnds;
};

void PrintTo(const WakeCase& row, std::ostream* os) { *os << row.name; }

class MonitorRestWake : public MonitorRest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(MonitorRestWake, EndsTheRestAtOnce)
{
    // The loop itself, as its thread runs it.
    h.monitor->m_hThread = h.threads.Start([m = h.monitor.get()] { CDeviceMonitor::MonitorThreadProc(m); });
    int waits = 0;
    bool acted = false;
    h.threads.SetMeanwhile([&] {
        h.ui.Advance(0);
        if (++waits < 3) return;  // two whole rests first
        if (acted) {
            // After the event the loop keeps its normal pace; end it.
            h.monitor->m_bStopThread = 1;
            return;
        }
        acted = true;
        h.ui.Advance(9);
        GetParam().act(h);
    });
    h.threads.Run(0);
    ASSERT_TRUE(h.threads.Finished(0));
    h.threads.SetMeanwhile(nullptr);

    const auto all = h.threads.Waits();
    ASSERT_GE(all.size(), 3u);
    EXPECT_TRUE(IsRest(all[0]) && IsRest(all[1]));
    EXPECT_FALSE(all[0].woken);
    EXPECT_TRUE(all[2].woken);
    EXPECT_EQ(all[2].waitedMs, 9u);
    if (GetParam().loopEnds) {
        EXPECT_EQ(all.size(), 3u) << "the loop ended after the woken rest";
    } else {
        ASSERT_GE(all.size(), 4u);
        for (size_t i = 3; i < all.size(); ++i) EXPECT_FALSE(IsRest(all[i])) << "wait " << i;
    }
    h.ui.RunPending();
    h.monitor->m_hThread.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Events, MonitorRestWake,
    ::testing::Values(
        WakeCase{"IncomingCallFromTheClient",
                 [](MonitorHarness&) {
                     OnSkypeNotify(":1.2", "CALL 16 STATUS RINGING");
                     ASSERT_EQ(g_nCallState.load(), CALL_INCOMING);
                 },
                 false},
        WakeCase{"KeyPostedToTheWindow",
                 [](MonitorHarness& h) {
                     h.window->Post(WM_PHONE_KEY, PHONE_KEY_TAG, static_cast<platform::LParam>(KEY_OFF_HOOK));
                     h.ui.RunPending();
                     ASSERT_EQ(g_bOffHook.load(), 1);
                 },
                 false},
        WakeCase{"RemovalOfTheAdapter",
                 [](MonitorHarness& h) {
                     platform::LResult r = 0;
                     h.monitor->HandleMessage(WM_DEVICE_REMOVAL, 0, h.monitor->m_nProductId, r);
                 },
                 true},
        WakeCase{"ProgramEnd", [](MonitorHarness& h) { h.monitor->StopThreadForDestroy(); }, true}),
    [](const auto& row) { return std::string(row.param.name); });

// The same PSTN ringing, at the normal pace and with rests, starting just
// before a pass that reads it: from then on every pass sees the same counts
// at the same moment.
struct Cadence {
    const char* name;
    std::vector<uint32_t> onOffMs;  // on, off, on, off, ...
    int32_t offHook;
};

void PrintTo(const Cadence& row, std::ostream* os) { *os << row.name; }

class MonitorRestCounting : public ::testing::TestWithParam<Cadence> {};

using PassRecord = std::tuple<uint64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int, size_t>;

struct CadenceRun {
    std::vector<PassRecord> passes;
    uint32_t lastWaitMs = 0;
};

// One run from a fresh start on its own virtual clock; each pass recorded
// with its time since the ringing script began.
CadenceRun RunCadence(MonitorPacing pacing, const Cadence& cadence)
{
    MonitorHarness h;
    h.OpenFakePhone(1, cadence.offHook);
    h.monitor->SetPacing(pacing);
    // A few quiet passes first (rests, with the rest on), up to the pass
    // before one that reads the ringing: the ringing starts just before it.
    auto pass = [&] {
        h.monitor->MonitorPass();
        h.ui.Advance(0);
    };
    if (pacing == MonitorPacing::Resting && cadence.offHook == 0) {
        uint32_t unread = 0;
        for (int i = 0; i < 100 && unread < kRestsPerRingRead - 1; ++i) {
            const int reads = RingReads(h.gate);
            pass();
            unread = RingReads(h.gate) == reads ? unread + 1 : 0;
        }
    } else {
        for (int i = 0; i < 3; ++i) pass();
    }
    uint64_t total = 0;
    for (uint32_t ms : cadence.onOffMs) total += ms;
    auto ringing = [&](uint64_t t) {
        uint64_t edge = 0;
        for (size_t i = 0; i < cadence.onOffMs.size(); ++i) {
            edge += cadence.onOffMs[i];
            if (t < edge) return i % 2 == 0;
        }
        return false;
    };
    const uint64_t start = h.clock.NowMs();
    CadenceRun run;
    while (h.clock.NowMs() - start < total + 14000) {
        const uint64_t t = h.clock.NowMs() - start;
        h.SetPstnRinging(ringing(t));
        h.monitor->MonitorPass();
        h.ui.Advance(0);
        run.passes.emplace_back(t, h.Watch().m_nRingRounds.load(), h.Watch().m_bPstnRinging.load(), h.Watch().m_nNotifyRounds.load(), g_nCallState.load(),
                                g_bOnPstn.load(), h.CountPosted(WM_PSTN_NOTIFY), h.gate.LineModes().size());
    }
    run.lastWaitMs = h.threads.Waits().back().askedMs;
    return run;
}

TEST_P(MonitorRestCounting, WatchCountsAsAtTheNormalPace)
{
    const Cadence& cadence = GetParam();
    const CadenceRun paced = RunCadence(MonitorPacing::Paced, cadence);
    const CadenceRun resting = RunCadence(MonitorPacing::Resting, cadence);

    // Until the watch has been quiet long enough to rest, pass for pass the
    // same.
    uint64_t lastRingEnd = 0, edge = 0;
    for (size_t i = 0; i < cadence.onOffMs.size(); ++i) {
        edge += cadence.onOffMs[i];
        if (i % 2 == 0) lastRingEnd = edge;
    }
    const uint64_t sameUntil = lastRingEnd + kWatchQuietMs;
    size_t compared = 0;
    for (size_t i = 0; i < paced.passes.size() && i < resting.passes.size(); ++i) {
        if (std::get<0>(paced.passes[i]) >= sameUntil) break;
        ASSERT_EQ(paced.passes[i], resting.passes[i]) << "pass " << i << " at " << std::get<0>(paced.passes[i]) << " ms";
        ++compared;
    }
    EXPECT_GT(compared, 100u);
    // The episode ends the same way: ringing over, call state, notices,
    // line switches.
    const PassRecord& a = paced.passes.back();
    const PassRecord& b = resting.passes.back();
    EXPECT_EQ(std::get<2>(a), std::get<2>(b));
    EXPECT_EQ(std::get<4>(a), std::get<4>(b));
    EXPECT_EQ(std::get<6>(a), std::get<6>(b));
    EXPECT_EQ(std::get<7>(a), std::get<7>(b));
    // And the loop rests again afterwards (not with the handset lifted).
    EXPECT_EQ(resting.lastWaitMs, cadence.offHook ? kMinIdlePassMs : kRestPassMs);
    EXPECT_EQ(paced.lastWaitMs, kMinIdlePassMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cadences, MonitorRestCounting,
    ::testing::Values(Cadence{"LongBurstsSwitchTheFreeLine", {2000, 4000, 2000, 4000, 2000}, 0},
                      Cadence{"DoubleBurstsSwitchTheFreeLine", {400, 200, 400, 2000, 400, 200, 400}, 0},
                      Cadence{"ShortBurstsAddUp", {30, 3000, 30, 3000, 30, 3000, 30}, 0},
                      Cadence{"NoticesWithTheHandsetLifted", {2000, 4000, 2000}, 1}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
