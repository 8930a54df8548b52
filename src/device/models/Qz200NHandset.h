// The display handset: segment display and buzzer on the bridge chip.
#pragma once

#include "device/PhoneDevice.h"
#include "device/handset/HandsetDisplay.h"

class CQz200NDisplayHandset : public CPhoneDevice, public CHandsetDisplay {
public:
    CQz200NDisplayHandset() = default;
    // Turns the display off; takes no lock (no other thread uses the object
    // when it is deleted).
    ~CQz200NDisplayHandset() override;

    int Initialize() override;
    int Ring(int on) override;
    int NeedsMonitorThread() override { return 0; }
};
