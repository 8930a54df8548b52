#include "skype/SkypeOutputs.h"

#include "device/DeviceLock.h"

void StopBell()
{
    if (!g_deviceLock.Exists()) return;
    DeviceLockGuard lock;
    // The gateway model's ring registers switch the bell of every model.
}

void PlayErrorSound()
{
}
