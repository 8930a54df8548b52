// Message numbers the platform delivers to a window procedure. The values are
// the classic desktop ones so that traces read familiarly.
#pragma once

#include "platform/Types.h"

namespace platform {

inline constexpr MessageId WM_DESTROY = 0x0002;
inline constexpr MessageId WM_PAINT = 0x000F;
inline constexpr MessageId WM_CLOSE = 0x0010;
inline constexpr MessageId WM_ENDSESSION = 0x0016;   // wParam: 1 = the program ends now; lParam: ENDSESSION_*
inline constexpr MessageId WM_QUERYDRAGICON = 0x0037;
inline constexpr MessageId WM_INITDIALOG = 0x0110;
inline constexpr MessageId WM_COMMAND = 0x0111;      // wParam: LoWord = control or menu id, HiWord = notification
inline constexpr MessageId WM_SYSCOMMAND = 0x0112;   // wParam: SC_*
inline constexpr MessageId WM_TIMER = 0x0113;        // wParam: timer id
inline constexpr MessageId WM_HSCROLL = 0x0114;      // lParam: control id of the slider
inline constexpr MessageId WM_POWERBROADCAST = 0x0218;
inline constexpr MessageId WM_DEVICECHANGE = 0x0219;
inline constexpr MessageId WM_COPYDATA = 0x004A;
inline constexpr MessageId WM_LBUTTONDOWN = 0x0201;
inline constexpr MessageId WM_RBUTTONDOWN = 0x0204;
inline constexpr MessageId MM_MCINOTIFY = 0x03B9;    // wParam: notify flags, lParam: device id
inline constexpr MessageId MM_MIXM_CONTROL_CHANGE = 0x03D1;
inline constexpr MessageId WM_USER = 0x0400;

inline constexpr WParam SC_CLOSE = 0xF060;

// WM_ENDSESSION's lParam: the desktop session ends (0: the process was asked to end).
inline constexpr LParam ENDSESSION_LOGOFF = static_cast<LParam>(0x80000000u);

// WM_POWERBROADCAST's wParam: the system resumed from suspend.
inline constexpr WParam PBT_APMRESUMESUSPEND = 7;

// Command ids the dialog framework itself uses.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Notification codes carried in the high word of WM_COMMAND's wParam.
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t LBN_SELCHANGE = 1;
inline constexpr uint16_t LBN_DBLCLK = 2;
inline constexpr uint16_t EN_CHANGE = 0x0300;

// MM_MCINOTIFY flags.
inline constexpr WParam MCI_NOTIFY_SUCCESSFUL = 0x0001;
inline constexpr WParam MCI_NOTIFY_SUPERSEDED = 0x0002;
inline constexpr WParam MCI_NOTIFY_ABORTED = 0x0004;
inline constexpr WParam MCI_NOTIFY_FAILURE = 0x0008;

}  // namespace platform
