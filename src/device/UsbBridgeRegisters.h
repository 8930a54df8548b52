// Registers and port pins of the USB bridge chip, reached with the register
// transfer of the driver library (code 2).
#pragma once

#include <cstdint>

namespace usb {

inline constexpr uint8_t REG_CONTROL = 0;
// Written X then X | CONTROL_RUN when a model starts.
inline constexpr uint8_t CONTROL_PHONE = 0x50;
inline constexpr uint8_t CONTROL_GATEWAY = 0x40;
inline constexpr uint8_t CONTROL_BASIC = 0x00;
inline constexpr uint8_t CONTROL_RUN = 0x01;

inline constexpr uint8_t REG_DISPLAY_LINE = 10;  // three-wire line of the handset display
inline constexpr uint8_t REG_DISPLAY_CONFIG = 11;
inline constexpr uint8_t DISPLAY_CONFIG_START = 0x64;

inline constexpr uint8_t REG_KEY_REPORT_LO = 12;
inline constexpr uint8_t REG_KEY_REPORT_HI = 13;
inline constexpr uint8_t REG_KEY_STROBE = 14;
inline constexpr uint8_t KEY_STROBE_SET = 0x18;    // set, then KEY_STROBE_CLEAR cleared
inline constexpr uint8_t KEY_STROBE_CLEAR = 0x08;

inline constexpr uint8_t REG_PSTN_STATUS = 15;
inline constexpr uint8_t PSTN_RING_N = 0x20;       // PSTN ringing, active low

inline constexpr uint8_t REG_GPIO_LEVELS = 18;     // output levels, and the levels read back
inline constexpr uint8_t REG_GPIO_ENABLES = 19;    // a set bit makes the pin an output

inline constexpr uint8_t REG_BUZZER_DIVIDER = 24;  // tone = BUZZER_CLOCK_HZ / (n + 1)
inline constexpr uint8_t REG_BUZZER_CONTROL = 26;
inline constexpr uint8_t BUZZER_OFF = 0;
inline constexpr uint8_t BUZZER_SILENT = 1;
inline constexpr uint8_t BUZZER_DETECT = 3;
inline constexpr uint8_t BUZZER_SOUNDING = 9;
inline constexpr uint8_t BUZZER_PRESENT = 0x02;    // read back during detection
inline constexpr uint32_t BUZZER_CLOCK_HZ = 46875;

inline constexpr uint8_t REG_LINE_CHIP_CONFIG = 41;
inline constexpr uint8_t LINE_CHIP_CONFIG_START = 0x20;

inline constexpr uint8_t REG_KEY_COLUMNS = 192;    // low four bits, active low
inline constexpr uint8_t KEY_COLUMNS_MASK = 0x0F;

// Port pins (registers 18 and 19).
inline constexpr uint8_t PIN_0 = 0x01;
inline constexpr uint8_t PIN_1 = 0x02;
inline constexpr uint8_t PIN_2 = 0x04;
inline constexpr uint8_t PIN_3 = 0x08;
inline constexpr uint8_t PIN_4 = 0x10;
inline constexpr uint8_t PIN_5 = 0x20;
inline constexpr uint8_t PIN_6 = 0x40;
inline constexpr uint8_t PIN_7 = 0x80;

// Roles of the pins on the line-chip models.
inline constexpr uint8_t PIN_SLIC_IRQ_N = PIN_7;     // interrupt request of the line chip, active low
inline constexpr uint8_t PIN_SLIC_RESET = PIN_3;     // pulsed low at the end of the gateway start
inline constexpr uint8_t PIN_PHONE_OUT_A = PIN_3;    // set high at the phone models' start
inline constexpr uint8_t PIN_PHONE_OUT_B = PIN_4;
inline constexpr uint8_t PIN_PHONE_HELD_LOW = PIN_6;
// The basic gateway's line switch; the keypad handsets' ringer (active low);
// the display handset's start pulse.
inline constexpr uint8_t PIN_LINE_SWITCH = PIN_5;
inline constexpr uint8_t PIN_RINGER_N = PIN_5;
inline constexpr uint8_t GPIO_LINE_SWITCH = PIN_LINE_SWITCH;

}  // namespace usb
