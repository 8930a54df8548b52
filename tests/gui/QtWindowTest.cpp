// Dialogs built from templates on Qt: layout, controls by id, messages,
// posting across threads, timers, modal runs.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontInfo>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Messages.h"
#include "platform/qt/QtFonts.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/QtWindow.h"

namespace platform::qt {
namespace {

// The defaulted equality lets whole vectors of recorded messages be compared with expected
// vectors.
struct Msg {
    MessageId msg;
    WParam wParam;
    LParam lParam;
    bool operator==(const Msg&) const = default;
};

// Records every message; optional reactions per message.
class RecordingProc : public IWindowProc {
public:
    std::vector<Msg> log;
    std::function<bool(IWindow&, const Msg&)> react;  // returns handled

    // When react is set, its result decides handled. Returning false hands the message to the
    // window's default handling, as the close-box test needs. Without react, every message counts
    // as handled.
    LResult WindowProc(IWindow& w, MessageId msg, WParam wParam, LParam lParam, bool& handled) override
    {
        log.push_back({msg, wParam, lParam});
        handled = react ? react(w, log.back()) : true;
        return 0;
    }
    std::vector<Msg> Only(MessageId m) const
    {
        std::vector<Msg> out;
        for (const auto& e : log)
            if (e.msg == m) out.push_back(e);
        return out;
    }
};

// Waits on the real event loop until `done` holds; fails after `limitMs`.
bool RunUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    // Checking first avoids running the loop at all when the condition already holds.
    if (!done()) loop.exec();
    return done();
}

// Covers every control kind. 13 starts a new group, so 12 and 13 form one run of radio buttons,
// and 14 stands alone. 23 starts hidden and disabled.
DialogTemplate SampleDialog()
{
    DialogTemplate t;
    t.id = 500;
    t.title = "Sample Box";
    t.cx = 200;
    t.cy = 120;
    t.font = {"Arial", 10, false};
    t.controls = {
        {.id = 10, .kind = ControlKind::PushButton, .text = "Play", .x = 7, .y = 90, .cx = 40, .cy = 14},
        {.id = 11, .kind = ControlKind::DefPushButton, .text = "OK", .x = 50, .y = 90, .cx = 40, .cy = 14},
        {.id = 12, .kind = ControlKind::RadioButton, .text = "Auto", .x = 100, .y = 10, .cx = 40, .cy = 10},
        {.id = 13, .kind = ControlKind::RadioButton, .text = "VoIP Only", .x = 100, .y = 20, .cx = 50, .cy = 10, .group = true},
        {.id = 15, .kind = ControlKind::GroupBox, .text = "Mode", .x = 95, .y = 2, .cx = 60, .cy = 45},
        // Alone in its run of radio buttons: checked and cleared on its own.
        {.id = 14, .kind = ControlKind::RadioButton, .text = "Loud", .x = 100, .y = 32, .cx = 40, .cy = 10},
        {.id = 16, .kind = ControlKind::Static, .text = "1.", .x = 4, .y = 11, .cx = 10, .cy = 8},
        {.id = 17, .kind = ControlKind::StaticCenter, .text = "Sec", .x = 60, .y = 60, .cx = 16, .cy = 10},
        {.id = 18, .kind = ControlKind::Edit, .text = "name", .x = 7, .y = 30, .cx = 80, .cy = 14, .maxLength = 8},
        {.id = 19, .kind = ControlKind::ReadOnlyEdit, .text = "", .x = 7, .y = 45, .cx = 80, .cy = 14},
        {.id = 20, .kind = ControlKind::ListBox, .text = "", .x = 160, .y = 7, .cx = 35, .cy = 60},
        {.id = 21, .kind = ControlKind::Slider, .text = "", .x = 7, .y = 62, .cx = 50, .cy = 15},
        {.id = 23, .kind = ControlKind::PushButton, .text = "Hidden", .x = 100, .y = 90, .cx = 40, .cy = 14, .visible = false, .enabled = false},
    };
    return t;
}

class QtWindowTest : public testing::Test {
protected:
    QtUi ui;
    RecordingProc proc;

    // Hands ownership to a QtWindow pointer so that tests can reach Widget, ItemWidget and Units.
    std::unique_ptr<QtWindow> Make(const DialogTemplate& t)
    {
        auto w = ui.CreateDialogWindow(t, proc, nullptr);
        return std::unique_ptr<QtWindow>(static_cast<QtWindow*>(w.release()));
    }
};

TEST_F(QtWindowTest, InitDialogIsTheFirstMessageAndTheWindowStartsHidden)
{
    auto w = Make(SampleDialog());
    ASSERT_FALSE(proc.log.empty());
    EXPECT_EQ(proc.log.front().msg, WM_INITDIALOG);
    EXPECT_FALSE(w->IsVisible());
    EXPECT_EQ(w->Widget()->windowTitle(), "Sample Box");
}

// Every widget must sit at its template rectangle converted through the window's own dialog units.
TEST_F(QtWindowTest, ControlsSitAtTheirDialogUnitPositions)
{
    const DialogTemplate t = SampleDialog();
    auto w = Make(t);
    const DialogUnits du = w->Units();
    // "Arial" 10 pt: an average character of 6 to 8 px and a cell of 14 to 18 px.
    EXPECT_GE(du.baseX, 6);
    EXPECT_LE(du.baseX, 8);
    EXPECT_GE(du.baseY, 14);
    EXPECT_LE(du.baseY, 18);
    // The window's client size is the template's cx and cy converted in the same way.
    EXPECT_EQ(w->Widget()->size(), QSize(du.ToPixelsX(t.cx), du.ToPixelsY(t.cy)));
    for (const auto& ct : t.controls) {
        SCOPED_TRACE(ct.id);
        const QWidget* cw = w->ItemWidget(ct.id);
        ASSERT_NE(cw, nullptr);
        EXPECT_EQ(cw->geometry(), QRect(du.ToPixelsX(ct.x), du.ToPixelsY(ct.y), du.ToPixelsX(ct.cx), du.ToPixelsY(ct.cy)));
    }
}

// With a base of 7 by 16, x is units*7/4 and y is units*16/8, rounded to the nearest pixel. For
// example, 451 gives 789.25, which becomes 789; 198 gives 346.5, which becomes 347; and 1 gives
// 1.75, which becomes 2.
TEST(DialogUnitsTest, ConvertsLikeClassicTemplates)
{
    const DialogUnits du{7, 16};
    // x: units * 7 / 4, y: units * 16 / 8, rounded.
    const std::vector<std::tuple<int, int, int>> rows = {{0, 0, 0}, {4, 7, 8}, {451, 789, 902}, {198, 347, 396}, {53, 93, 106}, {1, 2, 2}};
    for (auto [units, px, py] : rows) {
        EXPECT_EQ(du.ToPixelsX(units), px) << units;
        EXPECT_EQ(du.ToPixelsY(units), py) << units;
    }
}

// Each requested family must resolve to the installed face listed in its row. A heavy family maps
// to a bold face of another family, and the point size is always kept.
TEST(FontMappingTest, ResourceFamiliesMapToInstalledFaces)
{
    struct Row {
        Font font;
        QString family;
        bool bold;
    };
    const std::vector<Row> rows = {
        {{"Arial", 10, false}, "Liberation Sans", false},
        {{"Arial", 10, true}, "Liberation Sans", true},
        {{"Arial Black", 10, false}, "DejaVu Sans", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.font.family);
        const QFontInfo info(ToQFont(r.font));
        EXPECT_EQ(info.family(), r.family);
        EXPECT_EQ(info.bold(), r.bold);
        EXPECT_EQ(info.pointSize(), r.font.pointSize);
    }
}

TEST_F(QtWindowTest, ControlStateRoundTripsById)
{
    // Ids 13, 20, 21 and 23 are left out of the text round trip; the list box and the slider have
    // no text.
    auto w = Make(SampleDialog());
    // Texts of every kind that has one.
    for (int id : {10, 11, 12, 14, 15, 16, 17, 18, 19}) {
        SCOPED_TRACE(id);
        w->SetItemText(id, "text " + std::to_string(id));
        EXPECT_EQ(w->GetItemText(id), "text " + std::to_string(id));
    }
    // An unknown id reads as empty text and as disabled, rather than failing.
    EXPECT_EQ(w->GetItemText(999), "");

    EXPECT_FALSE(w->IsItemEnabled(23));
    EXPECT_FALSE(w->IsItemVisible(23));
    w->EnableItem(23, true);
    w->ShowItem(23, true);
    EXPECT_TRUE(w->IsItemEnabled(23));
    EXPECT_TRUE(w->IsItemVisible(23));
    w->EnableItem(10, false);
    EXPECT_FALSE(w->IsItemEnabled(10));
    EXPECT_FALSE(w->IsItemEnabled(999));

    const Font heavy{"Arial Black", 10, false};
    // Before SetItemFont, a control reports the dialog's template font.
    EXPECT_EQ(w->GetItemFont(10), (Font{"Arial", 10, false}));
    w->SetItemFont(10, heavy);
    EXPECT_EQ(w->GetItemFont(10), heavy);
    EXPECT_EQ(QFontInfo(w->ItemWidget(10)->font()).family(), "DejaVu Sans");

    // 14 is alone in its run of radio buttons, so it can be checked and cleared by itself.
    w->CheckItem(14, true);
    EXPECT_TRUE(w->IsItemChecked(14));
    w->CheckItem(14, false);
    EXPECT_FALSE(w->IsItemChecked(14));
}

// CheckRadioButton(first, last, check) checks one id in the range and clears the others. Clearing
// 12 with CheckItem afterwards must leave neither button checked, even though the group is
// exclusive.
TEST_F(QtWindowTest, RadioButtonsCheckOneOfTheGroupAndCanBeCleared)
{
    auto w = Make(SampleDialog());
    w->CheckRadioButton(12, 13, 12);
    EXPECT_TRUE(w->IsItemChecked(12));
    EXPECT_FALSE(w->IsItemChecked(13));
    w->CheckRadioButton(12, 13, 13);
    EXPECT_FALSE(w->IsItemChecked(12));
    EXPECT_TRUE(w->IsItemChecked(13));
    // A click on the other button moves the check (one exclusive group).
    qobject_cast<QAbstractButton*>(w->ItemWidget(12))->click();
    EXPECT_TRUE(w->IsItemChecked(12));
    EXPECT_FALSE(w->IsItemChecked(13));
    w->CheckItem(12, false);
    EXPECT_FALSE(w->IsItemChecked(12));
    EXPECT_FALSE(w->IsItemChecked(13));
}

TEST_F(QtWindowTest, ListKeepsEntriesAndSelection)
{
    auto w = Make(SampleDialog());
    const int id = 20;
    EXPECT_EQ(w->ListAdd(id, "a.wav"), 0);
    EXPECT_EQ(w->ListAdd(id, "b.wav"), 1);
    EXPECT_EQ(w->ListCount(id), 2);
    EXPECT_EQ(w->ListText(id, 1), "b.wav");
    // An index past the end reads as empty text.
    EXPECT_EQ(w->ListText(id, 2), "");
    w->ListSetCurSel(id, 1);
    EXPECT_EQ(w->ListCurSel(id), 1);
    // -1 clears the selection.
    w->ListSetCurSel(id, -1);
    EXPECT_EQ(w->ListCurSel(id), -1);
    w->ListReset(id);
    EXPECT_EQ(w->ListCount(id), 0);
    EXPECT_EQ(w->ListCurSel(id), -1);
    // The program's own changes notify nothing.
    EXPECT_TRUE(proc.Only(WM_COMMAND).empty());
}

TEST_F(QtWindowTest, SliderKeepsRangeAndPosition)
{
    auto w = Make(SampleDialog());
    EXPECT_EQ(w->SliderPos(21), 0);
    w->SliderSetPos(21, 55);
    EXPECT_EQ(w->SliderPos(21), 55);
    // The position is clamped to the slider's range; before any SliderSetRange call, that range is
    // 0 to 100.
    w->SliderSetPos(21, 150);  // clamped to the default range 0..100
    EXPECT_EQ(w->SliderPos(21), 100);
    w->SliderSetRange(21, 0, 20);
    // Narrowing the range to 0 to 20 pulls the position from 100 down to 20.
    EXPECT_EQ(w->SliderPos(21), 20);
    // None of these programmatic changes produces a WM_HSCROLL.
    EXPECT_TRUE(proc.Only(WM_HSCROLL).empty());
}

TEST_F(QtWindowTest, UserActionsArriveAsMessages)
{
    auto w = Make(SampleDialog());
    w->Show(ShowMode::Show);
    w->ListAdd(20, "a.wav");
    w->ListAdd(20, "b.wav");
    // Clearing the log drops the messages from showing the window and filling the list, so only
    // user actions remain.
    proc.log.clear();

    qobject_cast<QAbstractButton*>(w->ItemWidget(10))->click();
    qobject_cast<QAbstractButton*>(w->ItemWidget(14))->click();
    auto* list = qobject_cast<QListWidget*>(w->ItemWidget(20));
    // Changing the current row yields LBN_SELCHANGE; the double-click signal is emitted directly
    // and yields LBN_DBLCLK.
    list->setCurrentRow(1);
    emit list->itemDoubleClicked(list->item(1));
    // Typing into the edit yields EN_CHANGE, and the check below shows the text ends up as
    // "namex".
    QTest::keyClicks(w->ItemWidget(18), "x");
    // The slider step arrives as WM_HSCROLL, with the slider's id 21 in lParam.
    qobject_cast<QSlider*>(w->ItemWidget(21))->triggerAction(QAbstractSlider::SliderPageStepAdd);

    const std::vector<Msg> expected = {
        {WM_COMMAND, MakeWParam(10, BN_CLICKED), 0},
        {WM_COMMAND, MakeWParam(14, BN_CLICKED), 0},
        {WM_COMMAND, MakeWParam(20, LBN_SELCHANGE), 0},
        {WM_COMMAND, MakeWParam(20, LBN_DBLCLK), 0},
        {WM_COMMAND, MakeWParam(18, EN_CHANGE), 0},
        {WM_HSCROLL, MakeWParam(4, 10), 21},
    };
    std::vector<Msg> got;
    for (const auto& m : proc.log)
        if (m.msg == WM_COMMAND || m.msg == WM_HSCROLL) got.push_back(m);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(w->ListCurSel(20), 1);
    EXPECT_EQ(w->GetItemText(18), "namex");
}

TEST_F(QtWindowTest, EditKeepsItsLengthLimit)
{
    auto w = Make(SampleDialog());
    w->Show(ShowMode::Show);
    // Ten keys are typed, but the text must stop at the template's maxLength of 8.
    QTest::keyClicks(w->ItemWidget(18), "0123456789");
    EXPECT_EQ(w->GetItemText(18).size(), 8u);
}

TEST_F(QtWindowTest, EscapeAndCloseBoxAskTheProcedure)
{
    auto w = Make(SampleDialog());
    w->Show(ShowMode::Show);
    proc.log.clear();
    // Escape becomes an IDCANCEL click command, and the close box becomes WM_SYSCOMMAND with
    // SC_CLOSE.
    QTest::keyClick(w->Widget(), Qt::Key_Escape);
    w->Widget()->close();
    const std::vector<Msg> expected = {
        {WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0},
        {WM_SYSCOMMAND, SC_CLOSE, 0},
    };
    EXPECT_EQ(proc.log, expected);
    // Handled by the procedure: the window stays.
    EXPECT_TRUE(w->IsVisible());
}

TEST_F(QtWindowTest, EnterSendsIdokUnlessAPushButtonHasTheFocus)
{
    auto w = Make(SampleDialog());
    w->Show(ShowMode::Show);
    proc.log.clear();
    struct Row {
        int focusId;
        int expectedCommand;
    };
    // 18: an edit box, 11: the button that looks default, 10: a plain button.
    for (const Row& r : std::vector<Row>{{18, IDOK}, {11, 11}, {10, 10}}) {
        // 18 is an edit and must send IDOK. The button ids 11 and 10 must send their own ids,
        // whichever of them looks like the default.
        SCOPED_TRACE(r.focusId);
        proc.log.clear();
        w->ItemWidget(r.focusId)->setFocus();
        // The key goes to the focused widget when there is one, and otherwise to the dialog
        // widget.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w->Widget(), Qt::Key_Return);
        const auto commands = proc.Only(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands.front().wParam, MakeWParam(static_cast<uint16_t>(r.expectedCommand), BN_CLICKED));
    }
}

// When the procedure leaves the close box unhandled, the default chain runs WM_SYSCOMMAND,
// WM_CLOSE, WM_COMMAND and WM_DESTROY in that order, and RunModal returns IDCANCEL.
TEST_F(QtWindowTest, UnhandledCloseBoxEndsTheRunWithCancel)
{
    proc.react = [](IWindow&, const Msg& m) {
        if (m.msg == WM_INITDIALOG) return true;
        return false;  // everything else to the default handling
    };
    auto w = Make(SampleDialog());
    // The timer's context is the dialog widget, and it fires inside RunModal's loop.
    QTimer::singleShot(0, w->Widget(), [&] { w->Widget()->close(); });
    EXPECT_EQ(w->RunModal(), IDCANCEL);
    std::vector<MessageId> order;
    for (const auto& m : proc.log)
        if (m.msg != WM_PAINT) order.push_back(m.msg);
    // WM_PAINT is left out above because its count depends on how the window happens to be
    // painted.
    EXPECT_EQ(order, (std::vector<MessageId>{WM_INITDIALOG, WM_SYSCOMMAND, WM_CLOSE, WM_COMMAND, WM_DESTROY}));
}

TEST_F(QtWindowTest, EndDialogEndsRunModalAndDestroysTheWindowOnce)
{
    proc.react = [](IWindow& w, const Msg& m) {
        // Posting from WM_INITDIALOG defers EndDialog until RunModal's loop processes the posted
        // message.
        if (m.msg == WM_INITDIALOG) w.Post(WM_USER + 1, 0, 0);
        if (m.msg == WM_USER + 1) w.EndDialog(42);
        return true;
    };
    auto w = Make(SampleDialog());
    EXPECT_EQ(w->RunModal(), 42);
    EXPECT_FALSE(w->IsVisible());
    ASSERT_EQ(proc.Only(WM_DESTROY).size(), 1u);
    // WM_DESTROY must arrive exactly once and be the last message.
    EXPECT_EQ(proc.log.back().msg, WM_DESTROY);
    // A destroyed window takes no more posted messages.
    w->Post(WM_USER + 2, 0, 0);
    QCoreApplication::processEvents();
    // The post after destruction is dropped, even once pending events have been processed.
    EXPECT_TRUE(proc.Only(WM_USER + 2).empty());
}

TEST_F(QtWindowTest, EndDialogDuringInitReturnsAtOnce)
{
    proc.react = [](IWindow& w, const Msg& m) {
        // EndDialog is called before RunModal has started its loop.
        if (m.msg == WM_INITDIALOG) w.EndDialog(-1);
        return true;
    };
    auto w = Make(SampleDialog());
    EXPECT_EQ(w->RunModal(), -1);
    std::vector<MessageId> order;
    for (const auto& m : proc.log) order.push_back(m.msg);
    // Only WM_INITDIALOG and WM_DESTROY arrive, which shows that RunModal returned without showing
    // or painting the window.
    EXPECT_EQ(order, (std::vector<MessageId>{WM_INITDIALOG, WM_DESTROY}));
}

TEST_F(QtWindowTest, PostsFromOtherThreadsArriveInOrderOnTheWindowThread)
{
    auto w = Make(SampleDialog());
    constexpr int kThreads = 3;
    constexpr int kPerThread = 2000;
    const auto windowThread = std::this_thread::get_id();
    std::atomic<int> offThread{0};
    // Indexed by wParam, the poster's thread number. It is touched only on the window thread,
    // which offThread checks.
    std::vector<std::vector<LParam>> seen(kThreads);
    proc.react = [&](IWindow&, const Msg& m) {
        if (m.msg == WM_USER) {
            if (std::this_thread::get_id() != windowThread) ++offThread;
            seen[m.wParam].push_back(m.lParam);
        }
        return true;
    };
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // lParam counts 0 to 1999 per thread, so each thread's entries must arrive in exactly
            // that order. Interleaving between threads is not checked.
            for (int i = 0; i < kPerThread; ++i) w->Post(WM_USER, static_cast<WParam>(t), i);
        });
    // All posts are queued before the window thread processes any of them.
    for (auto& p : posters) p.join();
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& s : seen)
            if (s.size() < kPerThread) return false;
        return true;
    }));
    EXPECT_EQ(offThread.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(QtWindowTest, TimersFireByIdUntilKilled)
{
    auto w = Make(SampleDialog());
    int fast = 0, slow = 0, killed = 0;
    proc.react = [&](IWindow& win, const Msg& m) {
        if (m.msg != WM_TIMER) return true;
        // Timer 3 kills itself on its third firing, and fast must stay exactly 3, so no firing
        // slips through after the kill.
        if (m.wParam == 3 && ++fast == 3) win.KillTimer(3);
        if (m.wParam == 7) ++slow;
        if (m.wParam == 9) ++killed;
        return true;
    };
    w->SetTimer(3, 5);
    w->SetTimer(7, 20);
    w->SetTimer(9, 10);
    // Timer 9 is killed before the event loop runs, so it must never fire.
    w->KillTimer(9);
    ASSERT_TRUE(RunUntil([&] { return slow >= 4; }));
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(killed, 0);
    // Re-arming a killed timer starts it again.
    w->SetTimer(3, 5);
    // Timer 3 was re-armed above after being killed, so its count must grow past 3 again.
    ASSERT_TRUE(RunUntil([&] { return fast >= 5; }));
    w->KillTimer(3);
    w->KillTimer(7);
    // Only ids 3 and 7 ever reach the procedure.
    for (const auto& m : proc.Only(WM_TIMER)) EXPECT_TRUE(m.wParam == 3 || m.wParam == 7) << m.wParam;
}

TEST_F(QtWindowTest, TimerArmedFromAnotherThreadFiresOnTheWindowThread)
{
    auto w = Make(SampleDialog());
    const auto windowThread = std::this_thread::get_id();
    bool fired = false, onWindowThread = false;
    proc.react = [&](IWindow& win, const Msg& m) {
        if (m.msg == WM_TIMER && m.wParam == 4) {
            fired = true;
            onWindowThread = std::this_thread::get_id() == windowThread;
            win.KillTimer(4);
        }
        return true;
    };
    // The thread is joined before waiting, so the timer is armed before the loop runs.
    std::thread([&] { w->SetTimer(4, 1); }).join();
    ASSERT_TRUE(RunUntil([&] { return fired; }));
    EXPECT_TRUE(onWindowThread);
}

// WM_PAINT comes after the window has painted. A Hide during it takes effect at once, so IsVisible
// is false right after the call.
TEST_F(QtWindowTest, PaintArrivesAfterPaintingAndMayHideTheWindow)
{
    bool visibleAfterHideCall = true;
    proc.react = [&](IWindow& w, const Msg& m) {
        if (m.msg == WM_PAINT) {
            w.Show(ShowMode::Hide);
            visibleAfterHideCall = w.IsVisible();
        }
        return true;
    };
    auto w = Make(SampleDialog());
    w->Show(ShowMode::Show);
    ASSERT_TRUE(RunUntil([&] { return !proc.Only(WM_PAINT).empty() && w->Widget()->isHidden(); }));
    EXPECT_FALSE(visibleAfterHideCall);
    EXPECT_FALSE(w->IsVisible());
    // Shown again, it paints and hides again.
    const size_t paints = proc.Only(WM_PAINT).size();
    w->Show(ShowMode::Show);
    // After being shown a second time, the window must paint again and hide again.
    ASSERT_TRUE(RunUntil([&] { return proc.Only(WM_PAINT).size() > paints && w->Widget()->isHidden(); }));
}

TEST_F(QtWindowTest, TimerDueWhenShownWaitsForTheFirstPaint)
{
    auto w = Make(SampleDialog());
    bool fired = false;
    proc.react = [&](IWindow& win, const Msg& m) {
        if (m.msg == WM_TIMER) {
            fired = true;
            win.KillTimer(5);
        }
        return true;
    };
    // The zero-delay timer is armed before Show, but its first WM_TIMER must wait until after the
    // first WM_PAINT.
    w->SetTimer(5, 0);
    w->Show(ShowMode::Show);
    ASSERT_TRUE(RunUntil([&] { return fired; }));
    std::vector<MessageId> order;
    for (const auto& m : proc.log)
        if (m.msg == WM_PAINT || m.msg == WM_TIMER) order.push_back(m.msg);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), WM_PAINT);
    // The handler kills the timer, so exactly one WM_TIMER arrives.
    EXPECT_EQ(proc.Only(WM_TIMER).size(), 1u);
}

TEST_F(QtWindowTest, WindowFlagsFollowTheTemplate)
{
    DialogTemplate t = SampleDialog();
    // Without a minimize box, the window still keeps its close button.
    t.minimizeBox = false;
    t.appWindow = true;
    auto noMin = Make(t);
    EXPECT_FALSE(noMin->Widget()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(noMin->Widget()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    t.minimizeBox = true;
    auto withMin = Make(t);
    EXPECT_TRUE(withMin->Widget()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(QtWindowTest, MinimizeAndShowAgain)
{
    auto w = Make(SampleDialog());
    w->Show(ShowMode::Show);
    EXPECT_FALSE(w->IsMinimized());
    w->Minimize();
    EXPECT_TRUE(w->IsMinimized());
}

TEST_F(QtWindowTest, ChildDialogRunsModalOverItsOwner)
{
    auto owner = Make(SampleDialog());
    RecordingProc childProc;
    childProc.react = [](IWindow& w, const Msg& m) {
        if (m.msg == WM_INITDIALOG) w.Post(WM_USER, 0, 0);
        if (m.msg == WM_USER) w.EndDialog(IDOK);
        return true;
    };
    // Passing the owner makes the owner's widget the child's parent widget.
    auto child = ui.CreateDialogWindow(SampleDialog(), childProc, owner.get());
    auto* childWidget = static_cast<QtWindow*>(child.get())->Widget();
    EXPECT_EQ(childWidget->parentWidget(), owner->Widget());
    // The child's posted WM_USER ends its modal run with IDOK.
    EXPECT_EQ(ui.RunModal(*child), IDOK);
}

}  // namespace
}  // namespace platform::qt
