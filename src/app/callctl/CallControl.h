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
