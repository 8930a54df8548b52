/*
 * Adds a key report to the USB phone's key handling. For each key, GetKey writes the report to two
 * bridge registers and then sets and clears a strobe bit.
 */
#include "device/models/Qz200NPhone.h"

#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"

uint8_t CQz200NPhone::GetKey()
{
    DeviceLockGuard lock;
    PlayTone(0, 0);
    int32_t report = KEY_REPORT_NONE;
    const uint8_t key = TranslateEvent(report);
    // Only real keys are published; KEY_NONE writes nothing.
    if (key != KEY_NONE) PublishKey(report);
    return key;
}

void CQz200NPhone::PublishKey(int report)
{
    // GetKey already holds the lock when it calls this, so this guard nests inside it.
    DeviceLockGuard lock;
    UsbWriteReg(usb::REG_KEY_REPORT_LO, static_cast<uint8_t>(report & 0xFF));
    UsbWriteReg(usb::REG_KEY_REPORT_HI, static_cast<uint8_t>((report >> 8) & 0xFF));
    uint8_t strobe = 0;
    UsbReadReg(usb::REG_KEY_STROBE, &strobe);
    // The read-modify-write changes only the strobe bit and keeps the register's other bits.
    UsbWriteReg(usb::REG_KEY_STROBE, static_cast<uint8_t>(strobe | usb::KEY_STROBE_SET));
    strobe = 0;
    UsbReadReg(usb::REG_KEY_STROBE, &strobe);
    UsbWriteReg(usb::REG_KEY_STROBE, static_cast<uint8_t>(strobe & ~usb::KEY_STROBE));
}
