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

FakeDriver g_driver;

int FakeDriver::Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

int32_t FakeGate(int32_t code, intptr_t arg, intptr_t param)
{
    g_driver.codes.push_back(code);
    if (g_driver.log) g_driver.log->Add("driver " + std::to_string(code));
    switch (code) {
    case qz::CODE_SLIC_READ_REG:
        if (param) *reinterpret_cast<uint8_t*>(param) = arg == 64 ? g_driver.linefeed : arg == 8 ? g_driver.loopback : 0;
        return 1;
    case qz::CODE_SLIC_WRITE_REG:
        if (g_driver.chipKeepsWrites && arg == 64) g_driver.linefeed = static_cast<uint8_t>(param);
        if (g_driver.chipKeepsWrites && arg == 8) g_driver.loopback = static_cast<uint8_t>(param);
        return 1;
    case qz::CODE_REGISTER_WINDOW:
        g_driver.sink = reinterpret_cast<QzWindowSink*>(arg);
        return g_driver.registerResult;
    default:
        return 1;
    }
}

void AppTest::SetUp()
{
    ResetCallStateForTest();
    ResetSkypeLinkForTest();
    sim.SetSkype(&link);
    // The client's discovery shows in the platform's log, for order checks.
    link.onDiscover = [this](const std::string&) { sim.log.Add("discover"); };
    g_driver = FakeDriver{};
    g_driver.log = &sim.log;
    BindDriverEntryForTest(&FakeGate);
}

void AppTest::TearDown()
{
    BindDriverEntryForTest(nullptr);
    g_driver.log = nullptr;
    DropLeftoverDevice();
}

void AppTest::DropLeftoverDevice()
{
    // A device object the destroy step did not release goes here.
    if (CDeviceMonitor* m = dlg.Monitor()) {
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
    link.clientOwner = kClient;
    link.DeliverAttach(kClient, ATTACH_SUCCESS);
}

::testing::AssertionResult InOrder(const std::vector<std::string>& entries, const std::vector<std::string>& expected)
{
    auto at = entries.begin();
    for (const auto& e : expected) {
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
