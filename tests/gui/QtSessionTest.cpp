// The Qt desktop's end requests (termination signals through the self-pipe,
// the session manager's quit) and the logind power source without logind.
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/Messages.h"
#include "platform/dbus/LogindPowerEvents.h"
#include "platform/qt/QtEndRequests.h"
#include "platform/qt/QtUi.h"

namespace platform::qt {
namespace {

// One recorded message with both parameters, so tests can check wParam and lParam of the end
// requests.
struct Msg {
    MessageId msg;
    WParam wParam;
    LParam lParam;
};

// Logs each message and marks it handled; Only returns the entries with one message id, in the
// order they arrived.
class RecordingProc : public IWindowProc {
public:
    std::vector<Msg> log;
    LResult WindowProc(IWindow&, MessageId msg, WParam wParam, LParam lParam, bool& handled) override
    {
        log.push_back({msg, wParam, lParam});
        handled = true;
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

// Runs the event loop for `ms` (the requests come through it).
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls done every millisecond inside a nested event loop and gives up after limitMs. It checks
// done once before exec, so an already satisfied condition returns at once. The final value is
// returned so that callers can assert on it.
bool RunUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

// A dialog with no controls, needed only as a window that can receive end requests.
DialogTemplate SmallDialog()
{
    DialogTemplate t;
    t.id = 501;
    t.title = "Session Box";
    t.cx = 100;
    t.cy = 60;
    t.font = {"Arial", 10, false};
    return t;
}

class QtSessionTest : public testing::Test {
protected:
    QtUi ui;
    RecordingProc proc;
};

TEST_F(QtSessionTest, EachTerminationSignalBecomesOneEndRequestAndLaterOnesAreAbsorbed)
{
    // Each signal gets a fresh QtEndRequests and window, so the absorbing of repeats is checked
    // anew for every signal.
    for (int signo : QtEndRequests::kSignals) {
        SCOPED_TRACE(signo);
        proc.log.clear();
        QtEndRequests ends;
        auto w = ui.CreateDialogWindow(SmallDialog(), proc, nullptr);
        ends.Deliver(*w);
        // The raised signal is caught, so the test process keeps running; the request then reaches
        // the window through the event loop.
        ASSERT_EQ(::raise(signo), 0);  // caught: the test process goes on
        ASSERT_TRUE(RunUntil([&] { return !proc.Only(WM_ENDSESSION).empty(); }));
        const auto first = proc.Only(WM_ENDSESSION);
        // A signal arrives as WM_ENDSESSION with wParam 1 and lParam 0.
        EXPECT_EQ(first[0].wParam, 1u);
        EXPECT_EQ(first[0].lParam, 0) << "a signal, not the session's end";
        // A second signal while the program ends: nothing more is posted.
        ASSERT_EQ(::raise(signo), 0);
        // SIGTERM is raised as well, so a different signal after the first is also absorbed.
        ASSERT_EQ(::raise(SIGTERM), 0);
        // 200 ms gives any wrongly posted second request time to arrive before the count is
        // checked.
        Spin(200);
        EXPECT_EQ(proc.Only(WM_ENDSESSION).size(), 1u);
    }
}

TEST_F(QtSessionTest, ASignalBeforeTheWindowExistsIsKeptForIt)
{
    QtEndRequests ends;
    // The signal comes before any window exists to receive it.
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The spin lets the pending request be read while there is still no window; the check below
    // shows it was kept rather than dropped.
    Spin(50);
    auto w = ui.CreateDialogWindow(SmallDialog(), proc, nullptr);
    EXPECT_TRUE(proc.Only(WM_ENDSESSION).empty());
    ends.Deliver(*w);
    ASSERT_TRUE(RunUntil([&] { return !proc.Only(WM_ENDSESSION).empty(); }));
    EXPECT_EQ(proc.Only(WM_ENDSESSION).size(), 1u);
}

TEST_F(QtSessionTest, TheSessionManagersQuitBecomesAnEndRequestInsteadOfLeavingTheLoops)
{
    QtEndRequests ends;
    auto w = ui.CreateDialogWindow(SmallDialog(), proc, nullptr);
    ends.Deliver(*w);
    // The session manager's "die" is a quit event sent to the application,
    // while a loop runs (the main window's modal run): the loop must go on,
    // the window decides.
    QEventLoop loop;
    QElapsedTimer ran;
    // sendEvent delivers the quit at once, and the timer makes that happen while loop.exec is
    // already running.
    QTimer::singleShot(0, [] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    });
    QTimer::singleShot(300, &loop, [&] { loop.quit(); });
    ran.start();
    loop.exec();
    // If the quit had ended the loop, exec would return well before the 300 ms timer; 250 ms
    // leaves a margin for timer delay.
    EXPECT_GE(ran.elapsed(), 250) << "the quit ended the loop";
    ASSERT_EQ(proc.Only(WM_ENDSESSION).size(), 1u);
    EXPECT_EQ(proc.Only(WM_ENDSESSION)[0].wParam, 1u);
    // lParam ENDSESSION_LOGOFF tells the session's end apart from a signal, which carries 0.
    EXPECT_EQ(proc.Only(WM_ENDSESSION)[0].lParam, ENDSESSION_LOGOFF);
}

// The system bus address points at a socket that does not exist, so LogindPowerEvents cannot
// connect.
TEST_F(QtSessionTest, WithoutASystemBusThePowerSourceStaysSilent)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kr615/system_bus_socket", 1);
    auto w = ui.CreateDialogWindow(SmallDialog(), proc, nullptr);
    // Capture covers the power source's whole lifetime, including its destructor at the end of the
    // block; nothing may be printed.
    testing::internal::CaptureStderr();
    {
        dbus::LogindPowerEvents power;
        power.Deliver(*w);
        Spin(100);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    EXPECT_TRUE(proc.Only(WM_POWERBROADCAST).empty());
}

}  // namespace
}  // namespace platform::qt
