/*
 * Holds the call and device state that the program's threads share, as plain or atomic globals,
 * plus one registered wakeup for the monitor thread. The monitor wakeup is registered, cleared and
 * signalled through three small functions. The rest turns call states into text and puts every
 * global back to its starting value for tests.
 */
#include "core/CallState.h"

#include <cstring>

#include "platform/System.h"

platform::IWindow* g_hMainWnd = nullptr;
std::atomic<int32_t> g_bReady{0};
int32_t g_bHideOnPaint = 1;
uint8_t g_bLineOk = 1;
int32_t g_nLineMisses = 0;
int32_t g_bWaveDeviceChosen = 0;

std::atomic<int32_t> g_nCallState{CALL_IDLE};
std::atomic<int32_t> g_bOffHook{0};
std::atomic<int32_t> g_bOnPstn{0};
std::atomic<int32_t> g_bVoipOnly{0};
char g_szDialed[kDialedSize] = {};
std::atomic<int32_t> g_nDialLen{0};

char g_szCallId[kCallIdSize] = {};
uint8_t g_bRinging = 0;
int32_t g_nIconFrame = 0;

std::atomic<int32_t> g_bDeviceAttached{0};
std::atomic<int32_t> g_nWaveDevice{0};
std::atomic<int32_t> g_bPlaybackDone{0};

namespace {
std::atomic<platform::IWakeup*> g_pMonitorWakeup{nullptr};
}  // namespace

void WakeMonitor()
{
    // The pointer is loaded once, so Wake runs on the object read; with none registered this does
    // nothing.
    if (platform::IWakeup* wakeup = g_pMonitorWakeup.load()) wakeup->Wake();
}

void SetMonitorWakeup(platform::IWakeup* wakeup) { g_pMonitorWakeup = wakeup; }

// Clears only while the stored pointer is still `wakeup`, so an older owner cannot wipe a newer
// registration.
void ClearMonitorWakeup(platform::IWakeup* wakeup) { g_pMonitorWakeup.compare_exchange_strong(wakeup, nullptr); }

const char* CallStateName(int32_t state)
{
    switch (state) {
    case CALL_IDLE: return "CALL_IDLE";
    case CALL_INCOMING: return "CALL_INCOMING";
    case CALL_OUTGOING: return "CALL_OUTGOING";
    case CALL_ACTIVE: return "CALL_ACTIVE";
    case CALL_PSTN_IN: return "CALL_PSTN_IN";
    case CALL_PSTN_OUT: return "CALL_PSTN_OUT";
    // Any value outside the six call states gets this name.
    default: return "CALL_?";
    }
}

// Each global returns to its initializer, and both text buffers are zeroed whole.
void ResetCallStateForTest()
{
    g_hMainWnd = nullptr;
    g_bReady = 0;
    g_bHideOnPaint = 1;
    g_bLineOk = 1;
    g_nLineMisses = 0;
    g_bWaveDeviceChosen = 0;
    g_nCallState = CALL_IDLE;
    g_bOffHook = 0;
    g_bOnPstn = 0;
    g_bVoipOnly = 0;
    std::memset(g_szDialed, 0, sizeof g_szDialed);
    g_nDialLen = 0;
    std::memset(g_szCallId, 0, sizeof g_szCallId);
    g_bRinging = 0;
    g_nIconFrame = 0;
    g_bDeviceAttached = 0;
    g_nWaveDevice = 0;
    g_bPlaybackDone = 0;
}
