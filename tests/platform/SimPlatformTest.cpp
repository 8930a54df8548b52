// The simulated platform's ordering guarantees, which every scenario test
// relies on: posting order, timer order on virtual time, modal runs.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Messages.h"
#include "platform/sim/SimPlatform.h"

using namespace platform;
using namespace platform::sim;

namespace {

// Two message ids above WM_USER that RecordingProc records like any other message; the tests use
// them only to tell posts apart in the delivery order.
constexpr MessageId kMsgA = WM_USER + 1;
constexpr MessageId kMsgB = WM_USER + 2;

// One recorded delivery: the target window, message, wParam and the virtual time of delivery.
// lParam is not kept, so the defaulted == compares only these four fields.
struct Delivery {
    WindowHandle window;
    MessageId msg;
    WParam wParam;
    uint64_t at;
    bool operator==(const Delivery&) const = default;
};

// Lets gtest print a Delivery by its fields when an EXPECT_EQ on vectors of them fails.
void PrintTo(const Delivery& d, std::ostream* os)
{
    *os << "{window " << d.window << ", msg " << d.msg << ", wParam " << d.wParam << ", at " << d.at << " ms}";
}

// Records every message but the framework's own; `onMessage` may act.
class RecordingProc : public IWindowProc {
public:
    // The vector is held by reference and must outlive the proc; the fixture declares seen before
    // proc, so seen is built first.
    explicit RecordingProc(std::vector<Delivery>& out) : m_out(out) {}
    std::function<void(IWindow&, MessageId, WParam)> onMessage;

    // WM_INITDIALOG and WM_PAINT are returned with handled set to false, so the framework deals
    // with them and they are not recorded. Every other message is logged with Clock().NowMs()
    // before onMessage runs, so a message that onMessage posts is recorded after the one that
    // posted it.
    LResult WindowProc(IWindow& w, MessageId msg, WParam wp, LParam, bool& handled) override
    {
        if (msg == WM_INITDIALOG || msg == WM_PAINT) {
            handled = false;
            return 0;
        }
        m_out.push_back({w.Handle(), msg, wp, Clock().NowMs()});
        if (onMessage) onMessage(w, msg, wp);
        return 0;
    }

private:
    std::vector<Delivery>& m_out;
};

// Template with the given id and one push button, id 10; the modal test ends the box on a
// WM_COMMAND whose low word is 10, and its script clicks that button.
DialogTemplate Dialog(int id)
{
    DialogTemplate t;
    t.id = id;
    t.controls.push_back({.id = 10, .kind = ControlKind::PushButton, .text = "Go"});
    return t;
}

class SimPlatformTest : public ::testing::Test {
protected:
    SimPlatform sim;
    std::vector<Delivery> seen;
    RecordingProc proc{seen};
};

TEST_F(SimPlatformTest, PostedMessagesArriveInPostingOrderAcrossWindows)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    auto b = sim.ui.CreateDialogWindow(Dialog(2), proc, nullptr);
    // A message posted while another is handled queues behind those waiting.
    proc.onMessage = [&](IWindow& w, MessageId msg, WParam wp) {
        if (msg == kMsgA && wp == 1) w.Post(kMsgB, 99, 0);
    };
    // Trace: a's kMsgA 1 is handled first and posts kMsgB 99. That post queues behind b's kMsgA 2
    // and a's kMsgB 3, so RunPending delivers four messages in that order, all at 0 ms because no
    // time passes.
    a->Post(kMsgA, 1, 0);
    b->Post(kMsgA, 2, 0);
    a->Post(kMsgB, 3, 0);

    EXPECT_EQ(sim.RunPending(), 4);
    const std::vector<Delivery> expected{
        {a->Handle(), kMsgA, 1, 0}, {b->Handle(), kMsgA, 2, 0}, {a->Handle(), kMsgB, 3, 0}, {a->Handle(), kMsgB, 99, 0}};
    EXPECT_EQ(seen, expected);
}

TEST_F(SimPlatformTest, PostsFromAnotherThreadKeepTheirOrder)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    // The thread is joined before RunPending, so all 200 posts are queued before delivery starts;
    // the loop then checks that they keep their posting order.
    std::thread poster([&] {
        for (WParam i = 0; i < 200; ++i) a->Post(kMsgA, i, 0);
    });
    poster.join();
    sim.RunPending();
    ASSERT_EQ(seen.size(), 200u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].wParam, i);
}

TEST_F(SimPlatformTest, TimersFireInTimeOrderThenArmingOrderAndRepeatUntilKilled)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    auto b = sim.ui.CreateDialogWindow(Dialog(2), proc, nullptr);
    // Within Advance(3000), timer 3 repeats at 1000, 2000 and 3000. Timer 4 fires once and is
    // killed by the handler. Timer 6 fires only at 2000, since its next expiry falls at 4000.
    a->SetTimer(6, 2000);
    b->SetTimer(3, 1000);
    a->SetTimer(4, 1000);  // same due time as b's 3, armed later
    proc.onMessage = [&](IWindow& w, MessageId msg, WParam id) {
        if (msg == WM_TIMER && id == 4) w.KillTimer(4);  // one-shot by the handler's choice
    };

    sim.Advance(3000);
    // At 2000 ms timer 6 (armed at 0) goes before 3's second expiry (re-armed at 1000).
    const std::vector<Delivery> expected{
        {b->Handle(), WM_TIMER, 3, 1000}, {a->Handle(), WM_TIMER, 4, 1000}, {a->Handle(), WM_TIMER, 6, 2000},
        {b->Handle(), WM_TIMER, 3, 2000}, {b->Handle(), WM_TIMER, 3, 3000}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sim.NowMs(), 3000u);
}

TEST_F(SimPlatformTest, PostedMessagesRunBeforeTimersDueAtTheSameTime)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    a->SetTimer(6, 500);
    proc.onMessage = [&](IWindow& w, MessageId msg, WParam) {
        if (msg == WM_TIMER) {
            w.KillTimer(6);
            w.Post(kMsgA, 7, 0);
        }
    };
    // The kMsgB posted at 0 ms is delivered inside Advance before the timer due at 500. The kMsgA
    // that the timer handler posts is delivered in the same Advance, still at 500 ms.
    a->Post(kMsgB, 0, 0);
    sim.Advance(500);
    const std::vector<Delivery> expected{
        {a->Handle(), kMsgB, 0, 0}, {a->Handle(), WM_TIMER, 6, 500}, {a->Handle(), kMsgA, 7, 500}};
    EXPECT_EQ(seen, expected);
}

TEST_F(SimPlatformTest, SleepMovesTimeWithoutRunningAnythingAndAnOverdueTimerFiresOnce)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    a->SetTimer(2, 1000);
    a->Post(kMsgA, 0, 0);
    // Sleep moves the simulated clock to 5000 ms without delivering the queued post or the timer
    // that came due at 1000.
    Sleep(5000);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sim.NowMs(), 5000u);

    // Advance(0) delivers the post, then the overdue timer once rather than five times. Its next
    // expiry is counted from 5000, so 999 ms more brings nothing and one more brings the third
    // delivery.
    sim.Advance(0);
    const std::vector<Delivery> expected{{a->Handle(), kMsgA, 0, 5000}, {a->Handle(), WM_TIMER, 2, 5000}};
    EXPECT_EQ(seen, expected);
    sim.Advance(999);
    EXPECT_EQ(seen.size(), 2u);
    sim.Advance(1);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SimPlatformTest, ReArmingRestartsTheTimer)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    a->SetTimer(9, 500);
    sim.Advance(400);
    // Re-arming id 9 at 400 ms restarts its count, so it fires at 900 rather than 500.
    a->SetTimer(9, 500);
    sim.Advance(400);
    EXPECT_TRUE(seen.empty());
    sim.Advance(100);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at, 900u);
}

TEST_F(SimPlatformTest, AGoneWindowGetsNoMessagesOrTimers)
{
    auto a = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
    a->SetTimer(6, 100);
    a->Post(kMsgA, 0, 0);
    // After the handle is reset, neither the queued post nor the armed timer reaches the proc.
    a.reset();
    sim.Advance(1000);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SimPlatformTest, ModalRunEndsWithTheScriptsResultOrCancelAndDestroysTheBox)
{
    struct Row {
        const char* name;
        bool script;
        bool clickEnds;  // the script clicks a button that ends the box
        int expected;
    };
    // Rows: the script's return value when nothing ends the box, the click's EndDialog(10) winning
    // over the script's 7, and IDCANCEL when template 1 has no script.
    const Row rows[] = {
        {"script result", true, false, 7},
        {"ended by a click", true, true, 10},
        {"no script: cancelled", false, false, IDCANCEL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        seen.clear();
        proc.onMessage = [](IWindow& w, MessageId msg, WParam wp) {
            if (msg == WM_COMMAND && LoWord(wp) == 10) w.EndDialog(10);
        };
        if (row.script) {
            sim.ui.SetModalScript(1, [&](SimWindow& w) {
                EXPECT_TRUE(w.IsVisible());
                if (row.clickEnds) {
                    EXPECT_TRUE(w.Click(10));
                }
                return 7;
            });
        } else {
            sim.ui.ClearModalScript(1);
        }
        auto box = sim.ui.CreateDialogWindow(Dialog(1), proc, nullptr);
        EXPECT_EQ(sim.ui.RunModal(*box), row.expected);
        ASSERT_FALSE(seen.empty());
        // Each run ends by destroying the box, so WM_DESTROY is the last message recorded and the
        // box is no longer visible.
        EXPECT_EQ(seen.back().msg, WM_DESTROY);
        EXPECT_FALSE(box->IsVisible());
    }
}

TEST_F(SimPlatformTest, ABoxEndedDuringItsInitialisationReturnsAtOnce)
{
    proc.onMessage = nullptr;
    class EndsAtInit : public IWindowProc {
    public:
        int destroys = 0;
        LResult WindowProc(IWindow& w, MessageId msg, WParam, LParam, bool&) override
        {
            // EndDialog(-1) during WM_INITDIALOG makes RunModal return -1 without running the
            // script, and WM_DESTROY arrives exactly once.
            if (msg == WM_INITDIALOG) w.EndDialog(-1);
            if (msg == WM_DESTROY) ++destroys;
            return 0;
        }
    } endsAtInit;
    bool scriptRan = false;
    sim.ui.SetModalScript(1, [&](SimWindow&) {
        scriptRan = true;
        return 0;
    });
    auto box = sim.ui.CreateDialogWindow(Dialog(1), endsAtInit, nullptr);
    EXPECT_EQ(sim.ui.RunModal(*box), -1);
    EXPECT_FALSE(scriptRan);
    EXPECT_EQ(endsAtInit.destroys, 1);
}

TEST_F(SimPlatformTest, ExitProcessThrowsTheCode)
{
    // ExitProcess reports its code by throwing ProcessExit; FAIL is reached only if the call
    // returns normally.
    try {
        sim.ui.ExitProcess(3);
        FAIL() << "ExitProcess returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 3);
    }
}

}  // namespace
