// The 2-second status poll: line check, readiness, tray icon, mode buttons.
#include <functional>
#include <string>
#include <vector>

#include "AppTestFixture.h"
#include "app/Resources.h"
#include "app/monitor/DeviceMonitor.h"
#include "device/DeviceLock.h"
#include "device/QzIpApi.h"
#include "device/models/Qz200NPcp.h"
#include "platform/sim/SimWaveBackend.h"
#include "skype/SkypeLink.h"

using namespace platform;
using platform::sim::SimWindow;

namespace app_test {
namespace {

// Values the fake gate returns for line-chip register 64: the poll counts kLineActive as a good
// line check and kLineOpen as a miss, as the tests below show.
constexpr uint8_t kLineActive = 0x11;
constexpr uint8_t kLineOpen = 0x00;

// Each test runs its script inside the main window's run and moves the simulated clock one poll
// period per Poll(), then reads readiness, tray icon and both mode buttons from the same moment.
class StatusPollTest : public AppTest {
protected:
    // One poll: timer 6 expires once.
    void Poll() { sim.Advance(kStatusPollMs); }

    // The main window's run, with the poll that fell due during the
    // initialisation's waits already done: from here each Poll() is one.
    int RunPolled(const std::function<void(SimWindow&)>& script)
    {
        // The result is the window run's exit code, and every test expects 0.
        return RunMainWindow([&](SimWindow& w) {
            sim.Advance(0);
            script(w);
        });
    }

    // The four things one poll drives, taken together so that a row's expectations are checked
    // against a single instant.
    struct Seen {
        int32_t ready;
        int icon;
        bool voipOnlyEnabled;
        bool autoEnabled;
    };
    Seen Now(const SimWindow& w) const
    {
        // g_bReady is read with load(), so it is an atomic shared across threads; the icon comes
        // from the simulated tray, not from the window.
        return {g_bReady.load(), sim.ui.TrayIcon(), w.IsItemEnabled(IDC_VOIP_ONLY), w.IsItemEnabled(IDC_AUTO)};
    }
};

TEST_F(StatusPollTest, ReadyNeedsDeviceClientAttachmentAndLine)
{
    // Ready only where all four inputs hold. buttonsEnabled follows the device alone, so rows with
    // a device keep both buttons enabled even when not ready.
    struct Row {
        const char* name;
        bool device;
        bool client;
        uint32_t attach;  // ATTACH_NONE: no reply
        bool lineOk;
        bool ready;
        bool buttonsEnabled;  // they start enabled
    };
    const Row rows[] = {
        {"all good", true, true, ATTACH_SUCCESS, true, true, true},
        {"no device: buttons disabled", false, true, ATTACH_SUCCESS, true, false, false},
        {"nothing at all", false, false, ATTACH_NONE, true, false, false},
        {"no client window", true, false, ATTACH_SUCCESS, true, false, true},
        {"attachment pending", true, true, ATTACH_PENDING, true, false, true},
        {"attachment refused", true, true, ATTACH_REFUSED, true, false, true},
        {"no attach reply", true, true, ATTACH_NONE, true, false, true},
        {"line bad", true, true, ATTACH_SUCCESS, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from reset call and link state, so the previous row's attachment or line
        // misses do not carry over.
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
        link.Close();
        // The client window is present by default; a row without a client clears it inside the
        // run, after the attach reply.
        link.clientOwner = kClient;
        // Register 64 is primed before the run so that the first check already reads the row's
        // value.
        gate.SetSlic(64, {row.lineOk ? kLineActive : kLineOpen});
        const int code = RunPolled([&](SimWindow& w) {
            if (row.device) OpenFakeDevice();
            if (row.attach != ATTACH_NONE) link.DeliverAttach(kClient, row.attach);
            if (!row.client) link.clientOwner.clear();
            // One open read is only a tolerated miss, so the line-bad row also clears g_bLineOk
            // directly to become not ready after a single poll.
            if (!row.lineOk) g_bLineOk = 0;
            Poll();
            const Seen seen = Now(w);
            EXPECT_EQ(seen.ready, row.ready ? 1 : 0);
            EXPECT_EQ(seen.icon, row.ready ? IDI_READY : IDI_NOT_READY);
            EXPECT_EQ(seen.voipOnlyEnabled, row.buttonsEnabled);
            EXPECT_EQ(seen.autoEnabled, row.buttonsEnabled);
            EXPECT_TRUE(sim.ui.TimerArmed(w, TIMER_STATUS_POLL)) << "the poll re-arms itself";
        });
        EXPECT_EQ(code, 0);
        // Dropping the window gives the next row a fresh main window.
        window.reset();
        link.Close();
    }
}

TEST_F(StatusPollTest, FourFailedLineChecksMakeItNotReadyAndOneGoodReadRestoresIt)
{
    const int code = RunPolled([&](SimWindow& w) {
        OpenFakeDevice();
        AttachClient();
        Poll();
        ASSERT_EQ(g_bReady, 1);
        // Reads are counted from here so that only the five polls below are measured: three
        // tolerated misses, the fourth miss, and the good read, each poll doing one register read
        // (3 + 1 + 1 = 5).
        const int readsBefore = gate.Count(qz::CODE_SLIC_READ_REG);

        gate.SetSlic(64, {kLineOpen});
        // Misses one to three keep the system ready: consecutive misses are counted in
        // g_nLineMisses, and nothing changes until the count reaches four.
        for (int miss = 1; miss <= 3; ++miss) {
            Poll();
            EXPECT_EQ(g_bReady, 1) << "miss " << miss << " is tolerated";
            EXPECT_EQ(sim.ui.TrayIcon(), IDI_READY);
        }
        Poll();
        EXPECT_EQ(g_bReady, 0) << "the fourth miss in a row";
        EXPECT_EQ(g_bLineOk, 0);
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_NOT_READY);
        EXPECT_TRUE(w.IsItemEnabled(IDC_AUTO)) << "with a device the buttons keep their state";

        gate.SetSlic(64, {kLineActive});
        Poll();
        EXPECT_EQ(g_bReady, 1) << "one good read restores it in the same poll";
        // A good read also resets the miss count to zero.
        EXPECT_EQ(g_nLineMisses, 0);
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_READY);
        EXPECT_EQ(gate.Count(qz::CODE_SLIC_READ_REG) - readsBefore, 5);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(StatusPollTest, AGoodReadBetweenMissesStartsTheCountAgain)
{
    const int code = RunPolled([&](SimWindow&) {
        OpenFakeDevice();
        AttachClient();
        // Three misses, one good read, then three more misses. Neither run reaches four in a row,
        // so each of these polls stays ready; the next open read, the fourth miss after the good
        // one, makes it not ready.
        const uint8_t reads[] = {kLineOpen, kLineOpen, kLineOpen, kLineActive, kLineOpen, kLineOpen, kLineOpen};
        for (uint8_t r : reads) {
            gate.SetSlic(64, {r});
            Poll();
            EXPECT_EQ(g_bReady, 1);
        }
        gate.SetSlic(64, {kLineOpen});
        Poll();
        EXPECT_EQ(g_bReady, 0);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(StatusPollTest, TheLineIsCheckedOnlyWithAnAttachedDeviceWhileIdle)
{
    struct Row {
        const char* name;
        bool device;
        int32_t attached;
        int32_t callState;
        // Register reads expected from one poll. The line is primed open, so each read is also one
        // miss, and g_nLineMisses must equal reads.
        int reads;
    };
    const Row rows[] = {
        {"idle with an attached device", true, 1, CALL_IDLE, 1},
        {"no device", false, 1, CALL_IDLE, 0},
        {"device removed", true, 0, CALL_IDLE, 0},
        {"a call ringing", true, 1, CALL_INCOMING, 0},
        {"on the PSTN line", true, 1, CALL_PSTN_IN, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetCallStateForTest();
        const int code = RunPolled([&](SimWindow&) {
            if (row.device) OpenFakeDevice();
            // Set after the device is opened so that the poll sees the row's attachment flag.
            g_bDeviceAttached = row.attached;
            // Any call state other than idle, whether ringing or on the PSTN line, skips the line
            // check.
            g_nCallState = row.callState;
            gate.SetSlic(64, {kLineOpen});
            const int before = gate.Count(qz::CODE_SLIC_READ_REG);
            Poll();
            EXPECT_EQ(gate.Count(qz::CODE_SLIC_READ_REG) - before, row.reads);
            EXPECT_EQ(g_nLineMisses, row.reads);
        });
        EXPECT_EQ(code, 0);
        window.reset();
    }
}

TEST_F(StatusPollTest, ClientGoneShowsNotReadyButKeepsTheModeButtonsWhileTheDeviceExists)
{
    const int code = RunPolled([&](SimWindow& w) {
        // This poll runs before any device is opened, so both mode buttons are disabled.
        Poll();  // no device yet: disabled
        EXPECT_FALSE(w.IsItemEnabled(IDC_AUTO));
        EXPECT_FALSE(w.IsItemEnabled(IDC_VOIP_ONLY));

        OpenFakeDevice();
        AttachClient();
        Poll();
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_READY);
        EXPECT_TRUE(w.IsItemEnabled(IDC_AUTO));
        EXPECT_TRUE(w.IsItemEnabled(IDC_VOIP_ONLY));

        // With no owner, the link sees the client window as gone.
        link.clientOwner.clear();  // the client quit
        Poll();
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_NOT_READY);
        EXPECT_EQ(g_bReady, 0);
        // Losing readiness also drops the chosen wave device, so it has to be looked up again
        // later.
        EXPECT_EQ(g_bWaveDeviceChosen, 0);
        EXPECT_TRUE(w.IsItemEnabled(IDC_AUTO));
        EXPECT_TRUE(w.IsItemEnabled(IDC_VOIP_ONLY));
    });
    EXPECT_EQ(code, 0);
}

TEST_F(StatusPollTest, TheWaveDeviceIsLookedUpAtTheSecondReadyPollInARow)
{
    platform::sim::SimWaveBackend wave;
    // In this list index 1 is the first USB device.
    wave.outputDevices = {"Built-in Audio", "USB Audio Device", "HDMI"};
    sim.SetWave(&wave);
    const int code = RunPolled([&](SimWindow&) {
        OpenFakeDevice();
        AttachClient();
        Poll();
        EXPECT_EQ(g_bReady, 1);
        // The lookup needs a ready poll that follows another ready poll, so the first ready poll
        // only sets g_bReady.
        EXPECT_EQ(g_bWaveDeviceChosen, 0) << "not yet: the system was not ready before this poll";
        Poll();
        EXPECT_EQ(g_bWaveDeviceChosen, 1);
        EXPECT_EQ(g_nWaveDevice, 1);

        // Not ready for a poll: looked up again at the second ready poll.
        link.clientOwner.clear();
        Poll();
        EXPECT_EQ(g_bWaveDeviceChosen, 0);
        link.clientOwner = kClient;
        // In this list index 1 is the adapter's own device, placed after a generic USB one.
        wave.outputDevices = {"USB Audio Device", "Personal Callport-USB by X"};
        Poll();
        // This is the first ready poll after a not-ready one, so no lookup is done yet.
        EXPECT_EQ(g_bWaveDeviceChosen, 0);
        Poll();
        EXPECT_EQ(g_bWaveDeviceChosen, 1);
        EXPECT_EQ(g_nWaveDevice, 1) << "the adapter's own device wins over the first USB one";
    });
    EXPECT_EQ(code, 0);
    sim.SetWave(nullptr);
}

// A model that brings a line chip up, as far as the status poll sees it:
// whether the chip reads as reset, whether its last bring-up finished, and
// an Initialize that sets the line feed again.
class LineChipDevice : public CPhoneDevice {
public:
    // Keeps a reference to the fixture's gate, so the gate must outlive the device.
    explicit LineChipDevice(fake::FakeGate& gate) : m_gate(gate) {}
    // Counts every call and the calls made without the device lock. On success it clears the lost
    // flag and writes the good value into register 64, so the same poll's line check then passes.
    int Initialize() override
    {
        ++initializeCalls;
        if (!g_deviceLock.HeldByThisThread()) ++unlockedCalls;
        up = bringUpWorks ? 1 : 0;
        if (up) {
            lost = 0;
            m_gate.SetSlic(64, {kLineActive});
        }
        return up;
    }
    int LineChipLost() override { return lost; }
    int IsLineChipUp() override { return up; }

    // lost and up are what the poll reads from the device; tests change them between polls to act
    // out a reset chip or a failed bring-up.
    int lost = 0;
    int up = 1;
    // Decides what up becomes at the next Initialize.
    bool bringUpWorks = true;
    int initializeCalls = 0;
    int unlockedCalls = 0;

private:
    fake::FakeGate& m_gate;
};

// The device start-up creates the lock with the device; the destroy step
// at the end of each run deletes both.
class SelfHealTest : public StatusPollTest {
protected:
    // Takes the place of the device start-up: the monitor's device, the lock and the attached flag
    // are all set together, so the poll finds all three.
    void OpenDevice(CPhoneDevice* device)
    {
        dlg.Monitor()->m_pDevice = device;
        g_deviceLock.Create();
        g_bDeviceAttached = 1;
    }
};

TEST_F(SelfHealTest, AChipThatLostItsConfigurationIsBroughtUpAgainOncePerPoll)
{
    struct Row {
        const char* name;
        uint8_t linefeed;
        int lost;
        int up;
        bool bringUpWorks;
        int32_t callState;
        int initializeCalls;  // over three polls
        int32_t readyAfter;
    };
    // A lost chip or a chip that is not up gets a bring-up, but an open line feed alone does not.
    // In the line-feed-off row the line reads open for three polls, which is under the four-miss
    // limit, so it stays ready. After one successful bring-up later polls leave the chip alone; a
    // bring-up that keeps failing runs once in each of the three polls.
    const Row rows[] = {
        {"chip reset: brought up, ready in the same poll", kLineOpen, 1, 1, true, CALL_IDLE, 1, 1},
        {"line feed off, chip not reset: left alone", kLineOpen, 0, 1, true, CALL_IDLE, 0, 1},
        {"line good: left alone", kLineActive, 0, 1, true, CALL_IDLE, 0, 1},
        {"last bring-up failed: tried again", kLineActive, 0, 0, true, CALL_IDLE, 1, 1},
        {"bring-up keeps failing: once per poll, not ready", kLineOpen, 1, 0, false, CALL_IDLE, 3, 0},
        {"not idle: no line check, no bring-up", kLineOpen, 1, 1, true, CALL_PSTN_OUT, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetCallStateForTest();
        // The device goes to the monitor through OpenDevice and is deleted by the run's destroy
        // step, so the test does not delete it.
        auto* device = new LineChipDevice(gate);
        const int code = RunPolled([&](SimWindow&) {
            OpenDevice(device);
            AttachClient();
            // A healthy first poll makes the system ready before the row's fault is applied.
            Poll();
            ASSERT_EQ(g_bReady, 1);

            gate.SetSlic(64, {row.linefeed});
            device->lost = row.lost;
            device->up = row.up;
            device->bringUpWorks = row.bringUpWorks;
            // CALL_PSTN_OUT is not idle, so that row's lost chip is neither checked nor brought
            // up, and readiness stays.
            g_nCallState = row.callState;
            Poll();
            EXPECT_EQ(g_bReady, row.readyAfter) << "after the first poll";
            Poll();
            Poll();
            EXPECT_EQ(device->initializeCalls, row.initializeCalls);
            EXPECT_EQ(device->unlockedCalls, 0) << "Initialize ran without the device lock";
            EXPECT_EQ(g_bReady, row.readyAfter);
        });
        EXPECT_EQ(code, 0);
        window.reset();
        link.Close();
    }
}

TEST_F(SelfHealTest, TheGatewayComesBackWithItsLineModeAfterAChipReset)
{
    // The fake keeps the values written to registers 8 and 64, so the bring-up's writes can be
    // read back below.
    gate.KeepWrites(fake::Chip::Slic, {8, 64});
    const int code = RunPolled([&](SimWindow&) {
        auto* gateway = new CQz200NPcp;
        OpenDevice(gateway);
        // Initialized by hand because OpenDevice leaves out the model's own start-up.
        ASSERT_EQ(gateway->Initialize(), 1);
        AttachClient();
        Poll();
        ASSERT_EQ(g_bReady, 1);
        gateway->SetLineMode(LINE_MODE_VOIP);

        // A brown-out: the chip forgets everything.
        gate.SetSlic(64, {kLineOpen});
        // This value in register 8 makes the chip read as reset; the bring-up writes 0 back, which
        // is checked below.
        gate.SetSlic(8, {2});
        // Counted right before the poll so that only that poll's traffic is measured.
        const int modesBefore = gate.Count(qz::CODE_PCP_SET_LINE_MODE);
        const int bringUpsBefore = gate.Count(qz::CODE_SLIC_WRITE_INDIRECT);
        Poll();
        EXPECT_EQ(gate.Count(qz::CODE_PCP_SET_LINE_MODE) - modesBefore, 1) << "the line mode is set again";
        // A full bring-up writes more than 43 indirect registers, so a lower count means it did
        // not run.
        EXPECT_GT(gate.Count(qz::CODE_SLIC_WRITE_INDIRECT) - bringUpsBefore, 43) << "no bring-up";
        EXPECT_EQ(gate.Register(fake::Chip::Slic, 64), kLineActive);
        EXPECT_EQ(gate.Register(fake::Chip::Slic, 8), 0);
        EXPECT_EQ(g_bReady, 1) << "ready again in the same poll";
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_READY);

        // Up again: the next polls bring nothing up.
        const int after = gate.Count(qz::CODE_SLIC_WRITE_INDIRECT);
        Poll();
        Poll();
        EXPECT_EQ(gate.Count(qz::CODE_SLIC_WRITE_INDIRECT), after);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(StatusPollTest, ANotificationAreaThatGoesAwayBringsTheHiddenWindowBack)
{
    const int code = RunPolled([&](SimWindow& w) {
        // Runs the pending work so that the window has already hidden itself before the tray goes
        // away.
        sim.RunPending();
        ASSERT_FALSE(w.IsVisible());
        sim.ui.SetTrayAvailable(false);
        Poll();
        EXPECT_TRUE(w.IsVisible());
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace app_test
