#include "skype/SkypeOutputs.h"

#include "core/CallState.h"
#include "device/DeviceLock.h"
#include "device/models/Qz200NPcp.h"
#include "playback/PlaybackTable.h"
#include "playback/WaveDevice.h"

namespace {
constexpr char kErrorSound[] = "error.wav";
}

void StopBell()
{
    // No device open: there is no bell to stop (and no driver to reach).
    if (!g_deviceLock.Exists()) return;
    DeviceLockGuard lock;
    // The gateway model's ring registers are those of every line-chip model,
    // so a model made for the purpose switches off whatever is open.
    CQz200NPcp bell;
    bell.Ring(0);
}

void PlayErrorSound()
{
    ApplyStopRule();
    g_wavePlayer.Open(kErrorSound);
    g_wavePlayer.SetDevice(g_nWaveDevice);
    g_wavePlayer.Play(false, g_hMainWnd);
    g_wavePlayer.Close();
}
