// g_deviceLock: two threads using one device object serialise on it, a
// holder may call further device operations, and the lock's existence
// follows Create and Destroy.
#include <atomic>
#include <thread>

#include "DeviceFixture.h"
#include "device/models/Qz200Phone.h"

namespace {

using trace::SlicW;

TEST_F(DeviceTest, TwoThreadsOnOneDeviceNeverInterleaveAnOperation)
{
    CQz200Phone phone(0);
    constexpr int kRounds = 2000;
    std::thread ringer([&] {
        for (int i = 0; i < kRounds; ++i) phone.Ring(1);
    });
    std::thread toner([&] {
        for (int i = 0; i < kRounds; ++i) phone.PlayTone(0, 0);
    });
    ringer.join();
    toner.join();

    // Each operation is two writes that must stay together.
    const auto lines = gate.Trace();
    ASSERT_EQ(lines.size(), 4u * kRounds);
    int rings = 0, tones = 0;
    for (size_t i = 0; i < lines.size(); i += 2) {
        if (lines[i] == SlicW(34, 0x18)) {
            EXPECT_EQ(lines[i + 1], SlicW(64, 0x44)) << "at " << i;
            ++rings;
        } else {
            EXPECT_EQ(lines[i], SlicW(32, 0)) << "at " << i;
            EXPECT_EQ(lines[i + 1], SlicW(33, 0)) << "at " << i;
            ++tones;
        }
    }
    EXPECT_EQ(rings, kRounds);
    EXPECT_EQ(tones, kRounds);
}

TEST_F(DeviceTest, AHolderCallsFurtherOperationsWithoutBlocking)
{
    CQz200Phone phone(0);
    gate.SetSlic(68, {0x01});
    gate.SetSlic(64, {0x11});
    gate.SetUsb(18, {0x80});
    std::atomic<bool> otherStarted{false};
    std::atomic<bool> otherDone{false};
    std::thread other;
    {
        DeviceLockGuard hold;
        EXPECT_TRUE(g_deviceLock.HeldByThisThread());
        // Recursive: each of these takes the lock again.
        EXPECT_EQ(phone.IsOffHook(), 1);
        EXPECT_EQ(phone.Ring(0), 1);
        EXPECT_EQ(phone.PollEvent(), 0);
        EXPECT_EQ(phone.GetKey(), 0);
        EXPECT_TRUE(g_deviceLock.HeldByThisThread());

        other = std::thread([&] {
            otherStarted = true;
            phone.Ring(1);
            otherDone = true;
        });
        while (!otherStarted) std::this_thread::yield();
        // Traffic of the holder while the other thread waits for the lock.
        for (int i = 0; i < 200; ++i) phone.IsOffHook();
        EXPECT_FALSE(otherDone);
    }
    other.join();
    EXPECT_TRUE(otherDone);
    const auto lines = gate.Trace();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], SlicW(34, 0x18)) << "the waiting thread ran after the holder";
    EXPECT_EQ(lines.back(), SlicW(64, 0x44));
}

TEST(DeviceLock, ExistsOnlyBetweenCreateAndDestroy)
{
    EXPECT_FALSE(g_deviceLock.Exists());
    EXPECT_EQ(g_bLockDeleted.load(), 1);
    g_deviceLock.Lock();  // nothing to take yet
    EXPECT_FALSE(g_deviceLock.HeldByThisThread());
    g_deviceLock.Unlock();

    g_deviceLock.Create();
    EXPECT_TRUE(g_deviceLock.Exists());
    EXPECT_EQ(g_bLockDeleted.load(), 0);
    g_deviceLock.Lock();
    g_deviceLock.Lock();
    EXPECT_TRUE(g_deviceLock.HeldByThisThread());

    // Destroyed while held: the holder still releases what it took, and
    // another thread can take the lock of the next device.
    g_deviceLock.Destroy();
    EXPECT_EQ(g_bLockDeleted.load(), 1);
    g_deviceLock.Lock();  // still held by this thread: nested take
    g_deviceLock.Unlock();
    g_deviceLock.Unlock();
    g_deviceLock.Unlock();
    EXPECT_FALSE(g_deviceLock.HeldByThisThread());
    g_deviceLock.Unlock();  // one too many does nothing

    g_deviceLock.Create();
    std::thread other([] {
        DeviceLockGuard guard;
        EXPECT_TRUE(g_deviceLock.HeldByThisThread());
    });
    other.join();
    g_deviceLock.Destroy();
}

}  // namespace
