// Placeholder until call control lands.
#include "app/callctl/CallControl.h"

void SetCallControlDevice(CDeviceMonitor*) {}
void OnPhoneKey(uint8_t) {}
void OnOffHook() {}
void OnOnHook() {}
void OnPstnNotify() {}
void OnCallTimer(uint32_t) {}
