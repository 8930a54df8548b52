// Call control: telephone events to client commands, the ring cadence and
// the call-in-progress icon. Main window's thread only.
#pragma once

#include <cstdint>

class IDeviceOwner;

// Where call control finds the open device (the main window's device part);
// nullptr: none. The owner outlives its installation.
void SetCallControlDevice(const IDeviceOwner* owner);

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

inline constexpr uint32_t kSwitchSettleMs = 500;
inline constexpr uint32_t kNotifyPauseMs = 500;
inline constexpr int kIconFrames = 5;  // 4 pictures, the last held one more tick
inline constexpr int kHighestSpeedDial = 20;

inline constexpr const char* kDialToneFile = "tone.wav";
inline constexpr const char* kNotifyFile = "notify.wav";
