// The program's start (single instance, the initialisation order, the start
// in the notification area), its window handling and its three ways to end.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "AppTestFixture.h"
#include "app/KR615.h"
#include "app/Resources.h"
#include "app/monitor/DeviceMonitor.h"
#include "device/QzIpApi.h"
#include "platform/Messages.h"
#include "playback/PlaybackTable.h"
#include "skype/SkypeLink.h"

using namespace platform;
using platform::sim::SimWindow;

namespace app_test {
namespace {

// Each start logs this claim. The tests use it to count starts and to place the claim first in the
// start-up order.
const std::string kClaim = std::string("ClaimSingleInstance ") + kAppTitle;

TEST_F(AppTest, InitialisationRunsItsStepsInOrder)
{
    // With SkypePath set and no owner for the client, start-up has to launch the client. onStart
    // then gives the client an owner, so it counts as running once it has been started.
    sim.settings.Set("Software/Skype/Phone", "SkypePath", "/opt/client/bin/client");
    gate.SetRegisterResult(0);  // the library has a device at once
    // The client is not running; once started it comes up and answers.
    sim.process.onStart = [&](const platform::sim::ProcessStart& p) {
        EXPECT_TRUE(p.hidden);
        link.clientOwner = kClient;
    };
    SimWindow* main = nullptr;

    const int code = RunProgram([&](SimWindow& w) {
        main = &w;
        EXPECT_EQ(g_hMainWnd, &w);
        EXPECT_EQ(w.Icon(), IDI_READY);
        EXPECT_TRUE(w.IsVisible());
        // Step 7: the bold font on the rows, Help, Record, Hide and Exit only.
        const Font arialBlack{"Arial Black", 10, false};
        const Font arial{"Arial", 10, false};
        // Every id from 1004 to 1065 must carry the bold font. The two mode buttons keep plain
        // Arial.
        for (int id = 1004; id <= 1065; ++id) EXPECT_EQ(w.GetItemFont(id), arialBlack) << "control " << id;
        for (int id : {IDC_HIDE, IDC_EXIT}) EXPECT_EQ(w.GetItemFont(id), arialBlack) << "control " << id;
        for (int id : {IDC_VOIP_ONLY, IDC_AUTO}) EXPECT_EQ(w.GetItemFont(id), arial) << "control " << id;
        // Step 14: "Auto".
        EXPECT_TRUE(w.IsItemChecked(IDC_AUTO));
        EXPECT_FALSE(w.IsItemChecked(IDC_VOIP_ONLY));
        EXPECT_TRUE(sim.ui.TimerArmed(w, TIMER_STATUS_POLL));
        // Step 9: the tray icon.
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_NOT_READY);
        EXPECT_EQ(sim.ui.Tray().tip, kAppTitle);
        EXPECT_EQ(sim.ui.Tray().callbackMsg, WM_TRAY_NOTIFY);
        EXPECT_EQ(sim.ui.Tray().owner, w.Handle());
        // Step 12: the window given to the library posts to this window.
        ASSERT_NE(gate.RegisteredSink(), nullptr);
        ASSERT_NE(gate.RegisteredSink()->post, nullptr);
        // A post through the sink the library was given must queue exactly one message. RunPending
        // then delivers it before the script ends.
        gate.RegisteredSink()->post(gate.RegisteredSink()->context, WM_USER + 77, 1, 2);
        EXPECT_EQ(sim.ui.PendingCount(), 1u);
        sim.RunPending();
    });
    EXPECT_EQ(code, 0);
    ASSERT_NE(main, nullptr);

    // Only the relative order is checked. The trailing numbers name the initialisation step each
    // entry belongs to. The client is started and waited for before the window is registered with
    // the library, and the first discovery follows the device start.
    EXPECT_TRUE(InOrder(sim.log.Entries(), {
        kClaim,
        "CreateDialog 102",
        "SetTimer 6 2000",                         // 8
        "TrayAdd 129",                             // 9
        "StartProcess /opt/client/bin/client",     // 11: client not running
        "Sleep 5000",
        "driver 16",                               // 12: RegisterWindow
        "driver 0",                                // StartDevice: QueryProductId
        "discover",                                // 13: the first discovery
        "RunModal 102",
    }));
    EXPECT_EQ(g_bDeviceAttached, 1) << "StartDevice ran";
    EXPECT_TRUE(sim.ui.MessageBoxes().empty());
}

TEST_F(AppTest, RegisterWindowAnsweringNonzeroLeavesTheDeviceToItsArrival)
{
    // A nonzero answer to the registration means there is no device yet. The product-id query is
    // never sent, and g_bDeviceAttached stays 0 until a device arrives.
    gate.SetRegisterResult(1);
    const int code = RunProgram([&](SimWindow&) {
        EXPECT_EQ(gate.Count(qz::CODE_QUERY_PRODUCT_ID), 0);
        EXPECT_EQ(g_bDeviceAttached, 0);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(AppTest, TheProgramStartsInTheNotificationArea)
{
    struct Row {
        const char* name;
        bool tray;
        bool visibleAfterPaint;
    };
    const Row rows[] = {
        {"with a notification area: hidden at the first paint", true, false},
        {"without one: stays up, or nothing could reach it", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row resets the call state so that it does not inherit what the previous row's run
        // changed.
        ResetCallStateForTest();
        sim.ui.SetTrayAvailable(row.tray);

        SimWindow* mainWnd = nullptr;
        RunMainWindow([&](SimWindow& w) {
            mainWnd = &w;
            EXPECT_TRUE(w.IsVisible());
            // Running the pending messages delivers the first paint. With a tray, that paint hides
            // the window; without one, the window must stay where it can be reached.
            sim.RunPending();  // the first paint
            EXPECT_EQ(w.IsVisible(), row.visibleAfterPaint);
            if (row.tray) {
                EXPECT_EQ(sim.ui.TrayIcon(), IDI_NOT_READY);
                // Shown from the tray before the first timer: hides again.
                EXPECT_TRUE(sim.ui.ClickTray(WM_LBUTTONDOWN));
                sim.RunPending();
                EXPECT_FALSE(w.IsVisible());
            }
            // The first expiry (the status poll at 2 s) ends hiding on paint.
            sim.Advance(kStatusPollMs);
            EXPECT_EQ(g_bHideOnPaint, 0);
            if (row.tray) {
                EXPECT_TRUE(sim.ui.ClickTray(WM_LBUTTONDOWN));
                sim.RunPending();
            }
            EXPECT_TRUE(w.IsVisible());
            EXPECT_FALSE(w.IsMinimized());
        });
        ASSERT_NE(mainWnd, nullptr);
        // The row's window is released so that the next row's RunMainWindow creates a fresh one.
        window.reset();
    }
}

TEST_F(AppTest, HideAndTheCloseBoxKeepTheProgramRunning)
{
    enum class Action { HideButton, CloseBox, WindowManagerClose };
    struct Row {
        const char* name;
        Action action;
        bool tray;
        bool visible;
        bool minimized;
    };
    const Row rows[] = {
        {"Hide hides", Action::HideButton, true, false, false},
        {"close box hides", Action::CloseBox, true, false, false},
        {"a close request hides", Action::WindowManagerClose, true, false, false},
        {"no tray: Hide minimises", Action::HideButton, false, true, true},
        {"no tray: close box minimises", Action::CloseBox, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.ui.SetTrayAvailable(row.tray);
        sim.log.Clear();
        SimWindow* mainWnd = nullptr;
        const int code = RunMainWindow([&](SimWindow& w) {
            mainWnd = &w;
            // Once the first poll has passed, hiding on paint is over, so the explicit Show and
            // un-minimise below hold.
            sim.Advance(kStatusPollMs);  // past hiding on paint
            w.Show(ShowMode::Show);
            w.SetMinimized(false);
            switch (row.action) {
            case Action::HideButton: EXPECT_TRUE(w.Click(IDC_HIDE)); break;
            case Action::CloseBox: w.PressCloseBox(); break;
            // A WM_CLOSE sent directly, as a window manager's close request arrives, must end up
            // like the close box.
            case Action::WindowManagerClose: w.Send(WM_CLOSE, 0, 0); break;
            }
            sim.RunPending();
            EXPECT_EQ(w.IsVisible(), row.visible);
            EXPECT_EQ(w.IsMinimized(), row.minimized);
            EXPECT_FALSE(w.Ended());
            // Still running: the poll goes on.
            sim.Advance(kStatusPollMs);
            EXPECT_TRUE(sim.ui.TimerArmed(w, TIMER_STATUS_POLL));
            EXPECT_EQ(w.IsVisible(), row.visible);
        });
        EXPECT_EQ(code, 0);
        window.reset();
    }
}

TEST_F(AppTest, ExitEscapeAndTheTrayMenuEndWithZeroAfterTheDestroySteps)
{
    enum class How { ExitButton, Escape, TrayMenu };
    struct Row {
        const char* name;
        How how;
    };
    const Row rows[] = {
        {"Exit button", How::ExitButton},
        {"Escape", How::Escape},
        {"tray menu Exit", How::TrayMenu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.log.Clear();
        // Each row closes the link, resets the link globals and makes the client present again, so
        // the run sets the link up afresh and its shutdown can be checked.
        link.ClearLog();
        link.Close();
        ResetSkypeLinkForTest();
        link.clientOwner = kClient;
        // The tray menu must open at the cursor position. The menu script picks Exit as soon as
        // the menu shows.
        sim.ui.SetCursorPos({640, 470});
        sim.ui.SetMenuScript([](const platform::sim::PopupMenuRecord&) { return IDM_TRAY_EXIT; });
        bool afterEnd = false;

        const int code = RunMainWindow([&](SimWindow& w) {
            sim.Advance(kStatusPollMs);
            switch (row.how) {
            case How::ExitButton: EXPECT_TRUE(w.Click(IDC_EXIT)); break;
            case How::Escape: w.PressEscape(); break;
            case How::TrayMenu:
                EXPECT_TRUE(sim.ui.ClickTray(WM_RBUTTONDOWN));
                ASSERT_EQ(sim.ui.PopupMenus().size(), 1u);
                EXPECT_EQ(sim.ui.PopupMenus()[0].menuId, IDR_TRAY_MENU);
                EXPECT_EQ(sim.ui.PopupMenus()[0].owner, w.Handle());
                EXPECT_EQ(sim.ui.PopupMenus()[0].at.x, 640);
                EXPECT_EQ(sim.ui.PopupMenus()[0].at.y, 470);
                sim.RunPending();  // the chosen command arrives
                break;
            }
            afterEnd = true;
        });
        EXPECT_EQ(code, 0);
        // The modal run ends (button, Escape) before the destroy step runs;
        // the tray menu runs the destroy step at once.
        EXPECT_EQ(afterEnd, row.how != How::TrayMenu);
        if (row.how != How::TrayMenu) {
            EXPECT_TRUE(InOrder(sim.log.Entries(), {"EndDialog 102 2", "Destroy 102"}));
        }
        // Whichever way the program ends, the same tail follows: driver call 17, a one-second
        // sleep, the tray icon removed, timer 6 killed, and the process ending with 0.
        EXPECT_TRUE(InOrder(sim.log.Entries(), {"driver 17", "Sleep 1000", "TrayDelete", "KillTimer 6", "ExitProcess 0"}));
        EXPECT_FALSE(link.IsOpen()) << "the link is shut down";
        EXPECT_EQ(sim.ui.TrayIcon(), 0);
        window.reset();
        sim.ui.SetMenuScript(nullptr);
    }
}

TEST_F(AppTest, TheDestroyStepStopsTheMonitorThreadBeforeItReleasesTheDevice)
{
    // A device that says when it goes.
    class LoggedDevice : public CPhoneDevice {
    public:
        // The destructor's log entry marks the moment the destroy step releases the device object.
        explicit LoggedDevice(platform::sim::SimLog& log) : m_log(log) {}
        ~LoggedDevice() override { m_log.Add("device deleted"); }

    private:
        platform::sim::SimLog& m_log;
    };

    const int code = RunMainWindow([&](SimWindow& w) {
        sim.Advance(kStatusPollMs);
        CDeviceMonitor* monitor = dlg.Monitor();
        monitor->m_pDevice = new LoggedDevice(sim.log);
        g_bDeviceAttached = 1;
        // The monitor loop runs on a simulated thread that runs only when the simulation schedules
        // it. Its end is logged so its order against the device release can be checked.
        monitor->m_hThread = sim.threads.Start([this, monitor] {
            monitor->MonitorLoop();
            sim.log.Add("monitor ended");
        });
        sim.Advance(kStatusPollMs);  // running; the thread is not run yet
        EXPECT_FALSE(sim.threads.Finished(0));
        w.PressEscape();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sim.threads.Finished(0));
    // The monitor thread must end before driver call 17 and before its device object is deleted.
    // Otherwise the loop could still be using a freed device.
    EXPECT_TRUE(InOrder(sim.log.Entries(), {"Destroy 102", "monitor ended", "driver 17", "Sleep 1000", "device deleted",
                                            "driver 32", "driver 1", "TrayDelete", "KillTimer 6", "ExitProcess 0"}));
    EXPECT_EQ(sim.log.WithPrefix("device deleted").size(), 1u);
    // The destroy step cleared the pointer itself, so the fixture's DropLeftoverDevice has nothing
    // left to delete.
    EXPECT_EQ(dlg.Monitor()->m_pDevice, nullptr);
}

TEST_F(AppTest, ASecondCopyEndsSilently)
{
    // Another copy holds the key (shown or hidden, whatever its state).
    sim.ui.HoldInstanceKey(kAppTitle);
    bool windowRan = false;
    // RunProgram reports kReturned because the entry returned instead of exiting, and the direct
    // call returns 0. Neither start logs anything but its claim or makes a driver call.
    EXPECT_EQ(RunProgram([&](SimWindow&) { windowRan = true; }), kReturned);
    EXPECT_EQ(RunKR615(), 0);
    EXPECT_FALSE(windowRan);
    EXPECT_EQ(sim.log.Entries(), (std::vector<std::string>{kClaim, kClaim}));
    EXPECT_TRUE(gate.Calls().empty());
}

TEST_F(AppTest, ASecondStartLeavesTheRunningCopyAsItIs)
{
    const int code = RunProgram([&](SimWindow& w) {
        sim.RunPending();
        ASSERT_FALSE(w.IsVisible());
        const auto before = sim.log.Entries().size();
        // InitInstance called again inside the running program fails after the claim alone. The
        // hidden window stays hidden and the tray icon is left as it was.
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_FALSE(w.IsVisible());
        EXPECT_EQ(sim.log.Entries().size(), before + 1);  // the claim only
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_NOT_READY);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(AppTest, WithoutTheDriverLibraryTheProgramEndsAfterItsMessage)
{
    // With the driver entry unbound, the program has to load the library itself. Where a library
    // can be loaded, the message path cannot be reached, so the test skips.
    BindDriverEntryForTest(nullptr);
    if (void* lib = dlopen("libQzIpSys.so", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(lib);
        GTEST_SKIP() << "a driver library is reachable here";
    }
    bool windowRan = false;
    EXPECT_EQ(RunProgram([&](SimWindow&) { windowRan = true; }), 0);
    EXPECT_FALSE(windowRan);
    ASSERT_EQ(sim.ui.MessageBoxes().size(), 1u);
    // rfind at position 0 checks that the message text starts with this sentence.
    EXPECT_EQ(sim.ui.MessageBoxes()[0].text.rfind("Can't load qzipsys.dll.", 0), 0u);
    // The dialog is created and then ended with -1 before any modal run, so the script never runs
    // and ExitProcess 0 follows.
    EXPECT_TRUE(InOrder(sim.log.Entries(), {"CreateDialog 102", "EndDialog 102 -1", "Destroy 102", "ExitProcess 0"}));
    // Nothing else was set up.
    EXPECT_FALSE(sim.log.Contains("TrayAdd 129"));
    EXPECT_TRUE(sim.log.WithPrefix("SetTimer").empty());
    EXPECT_EQ(g_hMainWnd, nullptr);
}

TEST_F(AppTest, ModeButtonsSetTheModeAndTrayClicksDoWhatTheyShould)
{
    const int code = RunMainWindow([&](SimWindow& w) {
        sim.Advance(kStatusPollMs);
        // Enabled here to click them; without a device the poll disables them.
        w.EnableItem(IDC_VOIP_ONLY, true);
        w.EnableItem(IDC_AUTO, true);
        EXPECT_TRUE(w.Click(IDC_VOIP_ONLY));
        EXPECT_EQ(g_bVoipOnly, 1);
        EXPECT_TRUE(w.IsItemChecked(IDC_VOIP_ONLY));
        EXPECT_FALSE(w.IsItemChecked(IDC_AUTO));
        EXPECT_TRUE(w.Click(IDC_AUTO));
        EXPECT_EQ(g_bVoipOnly, 0);

        // A mouse message other than the two buttons does nothing.
        w.Show(ShowMode::Hide);
        // 0x0200 is neither of the two buttons, so the hidden window stays hidden and no menu
        // opens.
        EXPECT_EQ(w.Send(WM_TRAY_NOTIFY, 0, 0x0200 /* mouse move */), 0);
        sim.RunPending();
        EXPECT_FALSE(w.IsVisible());
        EXPECT_TRUE(sim.ui.PopupMenus().empty());
        // While the window is hidden, the drag-icon query still answers with the ready icon.
        EXPECT_EQ(w.Send(WM_QUERYDRAGICON, 0, 0), IDI_READY);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(AppTest, EveryTimerIsOneShotUntilItsHandlerArmsItAgain)
{
    const int code = RunMainWindow([&](SimWindow& w) {
        sim.Advance(kStatusPollMs);
        // Timer 5 has no handler, so the window kills it exactly once, at its first expiry, and it
        // is not armed again.
        w.SetTimer(5, 100);  // no handler of its own
        sim.Advance(1000);
        EXPECT_EQ(sim.log.WithPrefix("KillTimer 5").size(), 1u);
        EXPECT_FALSE(sim.ui.TimerArmed(w, 5));
        // The status poll re-arms itself.
        EXPECT_TRUE(sim.ui.TimerArmed(w, TIMER_STATUS_POLL));
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace app_test
