#include "device/DeviceLock.h"

CDeviceLock g_deviceLock;
std::atomic<uint8_t> g_bLockDeleted{1};

namespace {
// How often the calling thread holds g_deviceLock; Lock calls made while the
// lock did not exist took nothing and release nothing.
thread_local int t_heldCount = 0;
}  // namespace

void CDeviceLock::Create()
{
    m_exists.store(true, std::memory_order_release);
    g_bLockDeleted.store(0);
}

void CDeviceLock::Destroy()
{
    m_exists.store(false, std::memory_order_release);
    g_bLockDeleted.store(1);
}

bool CDeviceLock::Exists() const { return m_exists.load(std::memory_order_acquire); }

void CDeviceLock::Lock()
{
    // A thread that already holds it keeps taking it, so that nested
    // operations stay balanced even if the lock was destroyed meanwhile.
    if (t_heldCount == 0 && !Exists()) return;
    m_mutex.lock();
    ++t_heldCount;
}

void CDeviceLock::Unlock()
{
    if (t_heldCount == 0) return;
    --t_heldCount;
    m_mutex.unlock();
}

bool CDeviceLock::HeldByThisThread() const { return t_heldCount > 0; }
