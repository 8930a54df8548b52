#include "device/models/Qz200Handset.h"

#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"

// Row r drives its pin low; pin 0x04 stays high.
const uint8_t g_keypadRows[kKeypadRowCount] = {0x1E, 0x1D, 0x17, 0x0F};
const uint8_t g_keypadColumns[kKeypadColumnCount] = {0x0E, 0x0D, 0x0B, 0x07};
const int32_t g_keypadEvents[kKeypadRowCount][kKeypadColumnCount] = {
    {1, 2, 3, EVENT_KEY_13},
    {4, 5, 6, EVENT_KEY_14},
    {7, 8, 9, EVENT_KEY_15},
    {EVENT_STAR, 0, EVENT_HASH, EVENT_KEY_16},
};

namespace {
// The upper three pins (ringer included) keep their levels during a scan.
constexpr uint8_t kScanKeepMask = 0xE0;
constexpr uint8_t kNoKey = 0x0F;
// Pins made outputs, high, at start: the rows and pin 0x04.
constexpr uint8_t kStartPins[] = {usb::PIN_ROW1, usb::PIN_ROW2, usb::PIN_KEYPAD_HELD_HIGH, usb::PIN_ROW3, usb::PIN_ROW4};
}  // namespace

int CQz200KeypadHandset::Initialize()
{
    DeviceLockGuard lock;
    Ring(0);
    for (uint8_t pin : kStartPins) UsbSetGpio(pin, 1);
    return 1;
}

int CQz200KeypadHandset::PollEvent()
{
    DeviceLockGuard lock;
    m_nEvent = EVENT_NONE;
    uint8_t start = 0;
    if (!UsbReadReg(usb::REG_GPIO_LEVELS, &start)) return 0;

    uint8_t columns = 0;
    bool found = false;
    for (int r = 0; r < kKeypadRowCount && !found; ++r) {
        const uint8_t pattern = static_cast<uint8_t>(g_keypadRows[r] | (start & kScanKeepMask));
        if (!UsbWriteReg(usb::REG_GPIO_LEVELS, pattern)) return 0;
        columns = 0;
        if (!UsbReadReg(usb::REG_KEY_COLUMNS, &columns)) return 0;
        columns &= usb::KEY_COLUMNS_MASK;
        // Several keys in one row count as none.
        for (int c = 0; c < kKeypadColumnCount; ++c) {
            if (columns == g_keypadColumns[c]) {
                m_nEvent = g_keypadEvents[r][c];
                found = true;
                break;
            }
        }
    }
    if (!found) return 0;

    // Wait for the key's release, a bounded number of reads.
    for (int i = 0; i < kKeyReleaseReads && (columns & usb::KEY_COLUMNS_MASK) != kNoKey; ++i) {
        columns = 0;
        UsbReadReg(usb::REG_KEY_COLUMNS, &columns);
    }
    return 1;
}

uint8_t CQz200KeypadHandset::GetKey()
{
    if (m_nEvent >= 1 && m_nEvent <= 9) return static_cast<uint8_t>(KEY_0 + m_nEvent);
    switch (m_nEvent) {
    case EVENT_DIGIT_0: return KEY_0;
    case EVENT_STAR: return KEY_STAR;
    case EVENT_HASH: return KEY_HASH;
    case EVENT_KEY_13: return KEY_FUNC1;
    case EVENT_KEY_14: return KEY_ENTER;
    case EVENT_KEY_15: return KEY_BACK;
    case EVENT_KEY_16: return KEY_FUNC2;
    default: return KEY_NONE;
    }
}

int CQz200KeypadHandset::Ring(int on)
{
    DeviceLockGuard lock;
    UsbSetGpio(usb::PIN_RINGER_N, on ? 0 : 1);  // active low
    return 1;
}

int CQz200KeypadHandsetEx::Initialize()
{
    DeviceLockGuard lock;
    CQz200KeypadHandset::Initialize();
    uint8_t enables = 0;
    UsbReadReg(usb::REG_GPIO_ENABLES, &enables);
    // Pins 0x10 and 0x40 outputs, pin 0x80 an input.
    UsbWriteReg(usb::REG_GPIO_ENABLES, static_cast<uint8_t>((enables | usb::PIN_4 | usb::PIN_6) & ~usb::PIN_7));
    return 1;
}
