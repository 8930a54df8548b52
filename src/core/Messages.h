// The program's own window messages, all in one table so that no two share
// a value. Every one of them reaches the main window's procedure on the
// main window's thread, in posting order.
#pragma once

#include <cstdint>

// Monitor thread -> main window, OnPstnNotify: a PSTN call waits while the
// telephone is held on the VoIP side. wParam 0, lParam 0.
inline constexpr uint32_t WM_PSTN_NOTIFY = 1124;
// Monitor thread -> main window, routed to call control's OnPhoneKey.
// wParam PHONE_KEY_TAG, lParam the key code as a signed byte (0x88 = -120).
inline constexpr uint32_t WM_PHONE_KEY = 1225;
inline constexpr uintptr_t PHONE_KEY_TAG = 100;
// Driver library -> main window: adapter arrival and removal; lParam the
// product number.
inline constexpr uint32_t WM_DEVICE_ARRIVAL = 1424;
inline constexpr uint32_t WM_DEVICE_REMOVAL = 1425;
// Monitor thread -> main window: only the window's own thread arms timers
// and releases the device, so the thread asks for both by posting.
inline constexpr uint32_t WM_MONITOR_ENDED = 1426;  // 0 / 0: the thread has left its loop
inline constexpr uint32_t WM_MONITOR_TIMER = 1427;  // timer id / period in ms, 0 = stop it
// Notification area -> main window: wParam the icon id, lParam the mouse
// message.
inline constexpr uint32_t WM_TRAY_NOTIFY = 0x1409;

struct MessageInfo {
    uint32_t id;
    const char* name;
};

inline constexpr MessageInfo kMessages[] = {
    {WM_PSTN_NOTIFY, "WM_PSTN_NOTIFY"},
    {WM_PHONE_KEY, "WM_PHONE_KEY"},
    {WM_DEVICE_ARRIVAL, "WM_DEVICE_ARRIVAL"},
    {WM_DEVICE_REMOVAL, "WM_DEVICE_REMOVAL"},
    {WM_MONITOR_ENDED, "WM_MONITOR_ENDED"},
    {WM_MONITOR_TIMER, "WM_MONITOR_TIMER"},
    {WM_TRAY_NOTIFY, "WM_TRAY_NOTIFY"},
};

// Printable name of one of the program's messages ("WM_PHONE_KEY"),
// "WM_?" for any other value.
constexpr const char* MessageName(uint32_t id)
{
    for (const MessageInfo& m : kMessages)
        if (m.id == id) return m.name;
    return "WM_?";
}
