// The PCI adapter: line chip registers one by one, events ready-made from
// the driver library.
#pragma once

#include "device/PhoneDevice.h"

class CQz100Phone : public CPhoneDevice {
public:
    CQz100Phone() = default;

    int Initialize() override;
    int PollEvent() override;
    uint8_t GetKey() override;
    int Ring(int on) override;
    int IsOffHook() override;
    int PlayTone(int tone, int on) override;
    int NeedsMonitorThread() override { return 1; }
};
