// g_deviceLock: the one recursive lock around all driver traffic. It exists
// exactly while a device object exists.
#pragma once

#include <cstdint>
#include <mutex>

class CDeviceLock {
public:
    void Create();   // before the device's Initialize
    void Destroy();  // right after the device object is deleted
    bool Exists() const;
    void Lock();     // no-op while the lock does not exist
    void Unlock();

private:
    std::recursive_mutex* m_mutex = nullptr;
};

extern CDeviceLock g_deviceLock;
extern uint8_t g_bLockDeleted;  // 1 = g_deviceLock is not (or no longer) created

// Holds g_deviceLock for a scope.
class DeviceLockGuard {
public:
    DeviceLockGuard() { g_deviceLock.Lock(); }
    ~DeviceLockGuard() { g_deviceLock.Unlock(); }
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
};
