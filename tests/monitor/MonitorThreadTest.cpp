// Removal and program end while the monitor thread polls, on real threads:
// the device is released exactly once and never while in use.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Harness.h"
#include "platform/StdThread.h"

namespace {

enum class Ending { Removal, RemovalThenArrival, ProgramEnd };

class MonitorThread : public ::testing::TestWithParam<Ending> {
protected:
    MonitorHarness h;
    platform::StdThreads realThreads;

    void SetUp() override
    {
        platform::Services services = platform::Get();
        services.threads = &realThreads;
        platform::Install(services);
    }

    // Main window's thread work that touches the device while the thread
    // polls: keys, the bell, a power resumption.
    void MainThreadRound(fake::Phone& phone, int i)
    {
        phone.QueueKey(static_cast<uint8_t>('0' + i % 10));
        h.ui.RunPending();
        OnCallTimer(i % 2 ? TIMER_RING_ON : TIMER_RING_OFF);
        platform::LResult r = 0;
        h.monitor->HandleMessage(platform::WM_POWERBROADCAST, 7, 0, r);
    }

    // Ends the polling loop the way the row says.
    void EndTheLoop()
    {
        platform::LResult r = 0;
        switch (GetParam()) {
        case Ending::Removal:
            h.monitor->HandleMessage(WM_DEVICE_REMOVAL, 0, h.monitor->m_nProductId, r);
            ASSERT_TRUE(PumpUntil([&] { return h.monitor->m_pDevice == nullptr; }));
            break;
        case Ending::RemovalThenArrival:
            // The arrival clears the end request before the thread sees it.
            h.monitor->HandleMessage(WM_DEVICE_REMOVAL, 0, 50076, r);
            h.monitor->HandleMessage(WM_DEVICE_ARRIVAL, 0, 50076, r);
            ASSERT_TRUE(PumpUntil([&] { return h.monitor->m_pDevice == nullptr; }));
            break;
        case Ending::ProgramEnd:
            h.monitor->StopThreadForDestroy();
            h.monitor->ReleaseForDestroy();
            break;
        }
    }

    // The thread is gone and the device was deleted once, never in use.
    void ExpectReleasedOnce()
    {
        EXPECT_EQ(h.monitor->m_hThread, nullptr);
        EXPECT_EQ(fake::Stats().deleted.load(), 1);
        EXPECT_EQ(fake::Stats().deletedWhileInUse.load(), 0);
        EXPECT_EQ(fake::Stats().usedAfterDelete.load(), 0);
        EXPECT_FALSE(g_deviceLock.Exists());
    }

    template <class Pred>
    bool PumpUntil(Pred done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h.ui.RunPending();
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_P(MonitorThread, DeviceReleasedExactlyOnceAndNeverInUse)
{
    fake::Phone& phone = h.OpenFakePhone();
    g_bOffHook = 1;  // keys are dialled, not injected
    g_bPlaybackDone = 1;
    h.monitor->m_hThread = realThreads.Start([m = h.monitor.get()] { CDeviceMonitor::MonitorThreadProc(m); });

    for (int i = 0; i < 200 || fake::Stats().polls.load() < 200; ++i) MainThreadRound(phone, i);

    ASSERT_NO_FATAL_FAILURE(EndTheLoop());
    ExpectReleasedOnce();
    EXPECT_EQ(g_bLockDeleted.load(), 1);

    // The destroy step afterwards finds nothing left to delete, and a late
    // end notice of the thread does nothing.
    h.window->Post(WM_MONITOR_ENDED, 0, 0);
    h.ui.RunPending();
    h.monitor->StopThreadForDestroy();
    h.monitor->ReleaseForDestroy();
    EXPECT_EQ(fake::Stats().deleted.load(), 1);
    EXPECT_GE(h.gate.Calls(qz::CODE_CLOSE_DEVICE).size(), 2u);
}

TEST_P(MonitorThread, EndsWhileTheLoopRests)
{
    // A monitor made with the real threads, so that its rests are real
    // waits; the handset is down, so the loop rests between passes.
    SetCallControlDevice(nullptr);
    h.monitor = std::make_unique<CDeviceMonitor>(*h.window);
    SetCallControlDevice(h.monitor.get());
    h.OpenFakePhone();
    h.monitor->m_hThread = realThreads.Start([m = h.monitor.get()] { CDeviceMonitor::MonitorThreadProc(m); });
    ASSERT_TRUE(PumpUntil([] { return fake::Stats().polls.load() >= 3; }));

    ASSERT_NO_FATAL_FAILURE(EndTheLoop());
    ExpectReleasedOnce();
}

INSTANTIATE_TEST_SUITE_P(Endings, MonitorThread,
                         ::testing::Values(Ending::Removal, Ending::RemovalThenArrival, Ending::ProgramEnd),
                         [](const auto& row) {
                             switch (row.param) {
                             case Ending::Removal: return std::string("Removal");
                             case Ending::RemovalThenArrival: return std::string("RemovalThenArrival");
                             default: return std::string("ProgramEnd");
                             }
                         });

}  // namespace
