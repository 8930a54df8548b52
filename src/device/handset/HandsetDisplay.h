// The 14-position segment display and the buzzer of the display handset,
// on the USB bridge chip's port registers. No operation takes g_deviceLock:
// the handset model calls them while it holds it.
#pragma once

#include <cstdint>

#include "chips/DisplayController.h"

// Register 10 as the three-wire line to the display controller: the values
// written (select, clock and data bits of the bridge map).
namespace display {
inline constexpr uint8_t LINE_IDLE_BITS = 0x15;  // held high while a frame is sent
inline constexpr uint8_t LINE_SELECTED = 0x3D;
inline constexpr uint8_t LINE_RELEASED = 0x3F;
// Detection writes and what must read back.
inline constexpr uint8_t PROBE_SELECT = 0x57;
inline constexpr uint8_t PROBE_CLOCK = 0x5D;
inline constexpr uint8_t PROBE_DATA = 0x75;
inline constexpr uint8_t PROBE_LOW = 0x00;
inline constexpr uint8_t BUZZER_PROBE_LINE = 0x55;

inline constexpr int REFRESH_VALUES = 2 * (REFRESH_HEADER_BITS + 8 * POSITIONS);  // 242

inline constexpr int MARK_POS_STARTED = 5;
inline constexpr int MARK_POS_STOPPED = 0;

// Buzzer divider limits: at or above the clock the divider is 0, at or
// below 183 Hz it is 255.
inline constexpr uint32_t BUZZER_MIN_HZ = 183;
inline constexpr int RING_HZ = 2400;  // divider 18
}  // namespace display

class CHandsetDisplay {
public:
    CHandsetDisplay() = default;
    virtual ~CHandsetDisplay() = default;
    CHandsetDisplay(const CHandsetDisplay&) = delete;
    CHandsetDisplay& operator=(const CHandsetDisplay&) = delete;

    virtual int InitDisplay();
    virtual void ShutDownDisplay();
    virtual int InitBuzzer();
    virtual void SetBuzzer(int on);
    virtual void SetBuzzerFrequency(int hertz);
    virtual int SendCommand(int command);
    virtual int Refresh(const uint8_t digits[display::POSITIONS]);

    int32_t m_bPresent = 0;
    uint8_t m_digits[display::POSITIONS] = {};
    int32_t m_nMarkPos = 0;
    int32_t m_bBuzzer = 0;

private:
    static void AppendBits(uint8_t* out, int& n, uint32_t value, int bits);
};
