#include "device/DeviceLock.h"

CDeviceLock g_deviceLock;
uint8_t g_bLockDeleted = 1;

void CDeviceLock::Create()
{
    if (!m_mutex) m_mutex = new std::recursive_mutex;
}

void CDeviceLock::Destroy()
{
    delete m_mutex;
    m_mutex = nullptr;
}

bool CDeviceLock::Exists() const { return m_mutex != nullptr; }

void CDeviceLock::Lock()
{
    if (m_mutex) m_mutex->lock();
}

void CDeviceLock::Unlock()
{
    if (m_mutex) m_mutex->unlock();
}
