/*
 * Brings up the display handset. It configures the bridge, detects the buzzer and then the
 * display, and gives pin 0x20 one low pulse. Ring sounds or silences the buzzer at RING_HZ.
 */
#include "device/models/Qz200NHandset.h"

#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"

// ShutDownDisplay returns at once when no display was found.
CQz200NDisplayHandset::~CQz200NDisplayHandset() { ShutDownDisplay(); }

int CQz200NDisplayHandset::Initialize()
{
    DeviceLockGuard lock;
    UsbWriteReg(usb::REG_DISPLAY_CONFIG, usb::DISPLAY_CONFIG_START);
    InitBuzzer();
    InitDisplay();

    // One low pulse on pin 0x20, then both registers as they were.
    uint8_t levels = 0;
    UsbReadReg(usb::REG_GPIO_LEVELS, &levels);
    // The level is made low before the pin becomes an output, so the pin is driven low from its
    // first moment as an output. Restoring levels and then enables ends the pulse.
    UsbWriteReg(usb::REG_GPIO_LEVELS, static_cast<uint8_t>(levels & ~usb::PIN_DISPLAY_START));
    uint8_t enables = 0;
    UsbReadReg(usb::REG_GPIO_ENABLES, &enables);
    UsbWriteReg(usb::REG_GPIO_ENABLES, static_cast<uint8_t>(enables | usb::PIN_DISPLAY_START));
    UsbWriteReg(usb::REG_GPIO_LEVELS, levels);
    UsbWriteReg(usb::REG_GPIO_ENABLES, enables);
    return 1;
}

int CQz200NDisplayHandset::Ring(int on)
{
    DeviceLockGuard lock;
    // Both calls do nothing when InitBuzzer found no buzzer.
    SetBuzzerFrequency(display::RING_HZ);
    SetBuzzer(on);
    return 1;
}
