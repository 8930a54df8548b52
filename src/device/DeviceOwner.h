// Whoever holds the open device object: it hands the device to those that
// use it without owning it. The object comes and goes with the adapter, so
// users ask for it each time instead of keeping the pointer.
#pragma once

class CPhoneDevice;

class IDeviceOwner {
public:
    // The open device, null while none.
    virtual CPhoneDevice* Device() const = 0;

protected:
    ~IDeviceOwner() = default;
};
