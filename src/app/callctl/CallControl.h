// Call control: telephone events to client commands, the ring cadence and
// the call-in-progress icon. Main window's thread only.
#pragma once

#include <cstdint>

class CDeviceMonitor;

// The main window's device part, which call control reads (m_pDevice).
void SetCallControlDevice(CDeviceMonitor* monitor);

void OnPhoneKey(uint8_t key);
void OnOffHook();
void OnOnHook();
void OnPstnNotify();
// Timers 3, 4 (ring cadence) and 9 (call-in-progress icon).
void OnCallTimer(uint32_t id);

// The dialled text holds at most this many characters: with the "+" put in
// front of a telephone number and the terminator it still fits its 64
// bytes. Further characters are refused.
inline constexpr int kMaxDialedChars = 62;

inline constexpr uint32_t kRingOnMs = 3000;   // timer 3: bell sounds until it fires
inline constexpr uint32_t kRingOffMs = 1000;  // timer 4: bell pauses until it fires
inline constexpr uint32_t kCallIconMs = 500;  // timer 9
inline constexpr uint32_t kSwitchSettleMs = 500;
inline constexpr uint32_t kNotifyPauseMs = 500;
inline constexpr int kIconFrames = 5;  // 4 pictures, the last held one more tick
inline constexpr int kHighestSpeedDial = 20;

inline constexpr const char* kDialToneFile = "tone.wav";
inline constexpr const char* kNotifyFile = "notify.wav";
