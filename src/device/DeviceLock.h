// g_deviceLock: the one recursive lock around all driver traffic. It exists
// exactly while a device object exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The mutex itself lives for the whole process so that a thread that took it
// can always release it, even when the lock was destroyed meanwhile; only
// "exists" comes and goes. There is one instance, g_deviceLock.
class CDeviceLock {
public:
    void Create();   // before the device's Initialize
    void Destroy();  // right after the device object is deleted
    bool Exists() const;
    void Lock();     // no-op while the lock does not exist
    void Unlock();   // releases only what this thread's Lock took
    // True while the calling thread holds the lock (diagnostics and tests).
    bool HeldByThisThread() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<bool> m_exists{false};
};

extern CDeviceLock g_deviceLock;
// 1 = g_deviceLock is not (or no longer) created; guards a second deletion
// path. Kept up to date by Create and Destroy.
extern std::atomic<uint8_t> g_bLockDeleted;

// Holds g_deviceLock for a scope.
class DeviceLockGuard {
public:
    DeviceLockGuard() { g_deviceLock.Lock(); }
    ~DeviceLockGuard() { g_deviceLock.Unlock(); }
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
};
