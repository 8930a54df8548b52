// USB handsets without a line chip: the plain handset and the keypad
// handsets (4 x 4 key matrix and a ringer on the bridge chip's port pins).
#pragma once

#include <cstdint>

#include "device/PhoneDevice.h"

// Row patterns written to bridge register 18, in scan order; a 0 bit drives
// that row low, pin 0x04 stays high.
inline constexpr int kKeypadRowCount = 4;
extern const uint8_t g_keypadRows[kKeypadRowCount];
// Column values with one key pressed, in column order (register 192, low
// four bits, active low).
inline constexpr int kKeypadColumnCount = 4;
extern const uint8_t g_keypadColumns[kKeypadColumnCount];
// Event code of each key, by row and column.
extern const int32_t g_keypadEvents[kKeypadRowCount][kKeypadColumnCount];
// Reads of register 192 after a key was found, waiting for its release.
inline constexpr int kKeyReleaseReads = 200;

class CQz200Handset : public CPhoneDevice {
public:
    CQz200Handset() = default;
    int NeedsMonitorThread() override { return 0; }
};

class CQz200KeypadHandset : public CPhoneDevice {
public:
    CQz200KeypadHandset() = default;

    int Initialize() override;
    int PollEvent() override;  // the key scan
    uint8_t GetKey() override;
    int Ring(int on) override;
    int NeedsMonitorThread() override { return 1; }
};

class CQz200KeypadHandsetNoInit : public CQz200KeypadHandset {
public:
    int Initialize() override { return 1; }
};

class CQz200KeypadHandsetEx : public CQz200KeypadHandset {
public:
    int Initialize() override;
};
