/*
 * Puts the call state and the link globals back to their start values before each test, scripts
 * the fake gate's line chip, and logs every driver call beside the platform's own events.
 * RunProgram and RunMainWindow both make the test's script the main dialog's modal run, which
 * returns IDCANCEL once the script is done. A ProcessExit thrown by the program becomes the
 * returned exit code; a normal return gives kReturned. DropLeftoverDevice frees any device object
 * a run left in the monitor. InOrder checks the order of log entries.
 */
#include "AppTestFixture.h"

#include <algorithm>

#include "app/KR615.h"
#include "app/Resources.h"
#include "app/monitor/DeviceMonitor.h"
#include "device/QzIpApi.h"
#include "platform/Messages.h"
#include "skype/SkypeLink.h"

using platform::sim::ProcessExit;
using platform::sim::SimWindow;

namespace app_test {

namespace {
constexpr uint8_t kLineActiveForward = 0x11;  // line chip register 64
}  // namespace

void AppTest::SetUp()
{
    ResetCallStateForTest();
    ResetSkypeLinkForTest();
    sim.SetSkype(&link);
    // The client's discovery shows in the platform's log, for order checks.
    link.onDiscover = [this](const std::string&) { sim.log.Add("discover"); };
    gate.SetSlic(64, {kLineActiveForward});
    gate.SetSlic(8, {0});
    gate.FillUnscripted(fake::Chip::Slic, 0);
    // Putting driver calls in the platform's log as "driver <code>" lets InOrder check them
    // against timers, tray steps and the process exit in one sequence.
    gate.OnCall([log = &sim.log](const fake::GateCall& call) { log->Add("driver " + std::to_string(call.code)); });
}

void AppTest::TearDown()
{
    BindDriverEntryForTest(nullptr);
    gate.OnCall({});
    DropLeftoverDevice();
}

void AppTest::DropLeftoverDevice()
{
    // A device object the destroy step did not release goes here.
    if (CDeviceMonitor* m = dlg.Monitor()) {
        // Clearing the pointer after the delete matters because this runs twice, at the start of
        // RunMainWindow and again in TearDown; the second call then finds nothing to free.
        delete m->m_pDevice;
        m->m_pDevice = nullptr;
    }
}

int AppTest::RunProgram(const std::function<void(SimWindow&)>& script)
{
    sim.ui.SetModalScript(IDD_KR615_DIALOG, [&](SimWindow& w) {
        script(w);
        return platform::IDCANCEL;
    });
    try {
        RunKR615();
    } catch (const ProcessExit& e) {
        return e.code;
    }
    return kReturned;
}

int AppTest::RunMainWindow(const std::function<void(SimWindow&)>& script)
{
    sim.ui.SetModalScript(IDD_KR615_DIALOG, [&](SimWindow& w) {
        script(w);
        return platform::IDCANCEL;
    });
    // A device object left by an earlier row of a table test would otherwise be seen by this run's
    // main window.
    DropLeftoverDevice();
    try {
        window = sim.ui.CreateDialogWindow(MainDialogTemplate(), dlg, nullptr);
        sim.ui.RunModal(*window);
    } catch (const ProcessExit& e) {
        return e.code;
    }
    return kReturned;
}

void AppTest::OpenFakeDevice()
{
    dlg.Monitor()->m_pDevice = new FakeDevice;
    g_bDeviceAttached = 1;
}

void AppTest::AttachClient()
{
    // Giving the client an owner makes it count as running; the attach reply then sets the client
    // address that incoming notifications are checked against.
    link.clientOwner = kClient;
    link.DeliverAttach(kClient, ATTACH_SUCCESS);
}

::testing::AssertionResult InOrder(const std::vector<std::string>& entries, const std::vector<std::string>& expected)
{
    auto at = entries.begin();
    for (const auto& e : expected) {
        // The search starts just past the previous match, so the check is for a subsequence:
        // entries a,b,a with expected b,a succeed, and with expected b,b they fail.
        at = std::find(at, entries.end(), e);
        if (at == entries.end()) {
            std::string all;
            for (const auto& x : entries) all += "\n  " + x;
            return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order in:" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace app_test
