// The process-wide call state shared by the main window, the device monitor
// thread, call control, the client link and the playbacks. Values the monitor thread also
// touches are atomics: each access reads or writes one whole value, and no
// lock is taken around them.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {
class IWakeup;
class IWindow;
}  // namespace platform

enum CallState : int32_t {
    CALL_IDLE = 0,
    CALL_INCOMING = 2,
    CALL_OUTGOING = 3,
    CALL_ACTIVE = 4,
    CALL_PSTN_IN = 5,
    CALL_PSTN_OUT = 6,
};

// Printable name of a call state ("CALL_INCOMING"), "CALL_?" for others.
const char* CallStateName(int32_t state);

// Main window and readiness.
extern platform::IWindow* g_hMainWnd;     // set by the main window's initialisation
extern std::atomic<int32_t> g_bReady;     // device, client, attachment and line all good
extern int32_t g_bHideOnPaint;            // 1 until the first timer expiry
extern uint8_t g_bLineOk;
extern int32_t g_nLineMisses;
extern int32_t g_bWaveDeviceChosen;

// Call state.
extern std::atomic<int32_t> g_nCallState;
extern std::atomic<int32_t> g_bOffHook;
extern std::atomic<int32_t> g_bOnPstn;
extern std::atomic<int32_t> g_bVoipOnly;  // 1 "VoIP Only", 0 "Auto"
inline constexpr int kDialedSize = 64;    // 63 characters and the terminator
extern char g_szDialed[kDialedSize];
extern std::atomic<int32_t> g_nDialLen;

// Call control.
// Ids are kept whole as long as the longest command that carries one,
// "SET CALL <id> STATUS INPROGRESS" (27 characters besides the id), fits the
// 128-byte command buffer: 100 characters and the terminator. Longer ids are
// refused, never shortened (a shortened id names another call).
inline constexpr int kCallIdSize = 101;
extern char g_szCallId[kCallIdSize];
extern uint8_t g_bRinging;
extern int32_t g_nIconFrame;

// Device start-up and monitor thread.
extern std::atomic<int32_t> g_bDeviceAttached;
extern std::atomic<int32_t> g_nWaveDevice;

// The monitor thread rests between passes while the telephone rests. What
// the window's thread changes that makes the telephone busy (a call that
// rings in) ends the rest at once through this; any thread. The monitor
// installs its wake-up while its thread runs (nullptr: none).
void WakeMonitor();
void SetMonitorWakeup(platform::IWakeup* wakeup);
// Takes `wakeup` out if it is the one installed.
void ClearMonitorWakeup(platform::IWakeup* wakeup);

// Main window's end-of-playback flag: before any use of the player, if it is
// 0, stop and close the player.
extern std::atomic<int32_t> g_bPlaybackDone;

// Puts every value above back to its start value (tests).
void ResetCallStateForTest();
