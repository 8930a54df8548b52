// Registers and port pins of the adapter's USB bridge chip, reached with the
// register transfer of the driver library (code 2), with their bit fields.
#pragma once

#include <cstdint>

namespace usb {

inline constexpr int REG_COUNT = 256;  // register numbers 0..255

inline constexpr uint8_t REG_CONTROL = 0;
// Written X then X | CONTROL_RUN when a model starts.
inline constexpr uint8_t CONTROL_PHONE = 0x50;
inline constexpr uint8_t CONTROL_GATEWAY = 0x40;
inline constexpr uint8_t CONTROL_BASIC = 0x00;
inline constexpr uint8_t CONTROL_RUN = 0x01;

// Three-wire serial line of the handset display controller.
inline constexpr uint8_t REG_DISPLAY_LINE = 10;
inline constexpr uint8_t DISPLAY_SELECT_N = 0x02;  // select, active low
inline constexpr uint8_t DISPLAY_CLOCK = 0x08;     // the controller takes data on the rising edge
inline constexpr uint8_t DISPLAY_DATA = 0x20;
inline constexpr uint8_t REG_DISPLAY_CONFIG = 11;
inline constexpr uint8_t DISPLAY_CONFIG_START = 0x64;

// Key report: 16 bits in 12 (low) and 13 (high), taken when KEY_STROBE
// falls while KEY_LATCH is set.
inline constexpr uint8_t REG_KEY_REPORT_LO = 12;
inline constexpr uint8_t REG_KEY_REPORT_HI = 13;
inline constexpr uint8_t REG_KEY_STROBE = 14;
inline constexpr uint8_t KEY_STROBE = 0x08;
inline constexpr uint8_t KEY_LATCH = 0x10;
inline constexpr uint8_t KEY_STROBE_SET = KEY_STROBE | KEY_LATCH;  // set, then KEY_STROBE cleared

inline constexpr uint8_t REG_PSTN_STATUS = 15;     // input pins of the PSTN interface
inline constexpr uint8_t PSTN_RING_N = 0x20;       // PSTN ringing, active low

inline constexpr uint8_t REG_GPIO_LEVELS = 18;     // port output levels, and the levels read back
inline constexpr uint8_t REG_GPIO_ENABLES = 19;    // port output enables: a set bit makes the pin an output

// Buzzer of the display handset: tone = BUZZER_CLOCK_HZ / (divider + 1).
inline constexpr uint8_t REG_BUZZER_DIVIDER = 24;
inline constexpr uint8_t REG_BUZZER_CONTROL = 26;
inline constexpr uint8_t BUZZER_OFF = 0;
inline constexpr uint8_t BUZZER_READY = 1;         // ready and silent
inline constexpr uint8_t BUZZER_DETECT = 3;
inline constexpr uint8_t BUZZER_SOUNDING = 9;
inline constexpr uint8_t BUZZER_PRESENT = 0x02;    // read back during detection
inline constexpr uint32_t BUZZER_CLOCK_HZ = 46875;

inline constexpr uint8_t REG_LINE_CHIP_CONFIG = 41;  // written when the line-chip models start
inline constexpr uint8_t LINE_CHIP_CONFIG_START = 0x20;

inline constexpr uint8_t REG_KEY_COLUMNS = 192;    // key-matrix columns: low four bits, active low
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

// Roles of the pins by model.
// Line-chip models:
inline constexpr uint8_t PIN_SLIC_IRQ_N = PIN_7;      // interrupt request of the line chip, active low
inline constexpr uint8_t PIN_PHONE_OUT_A = PIN_3;     // phone models: set high at start
inline constexpr uint8_t PIN_PHONE_OUT_B = PIN_4;
inline constexpr uint8_t PIN_PHONE_HELD_LOW = PIN_6;  // phone models: output, held low
inline constexpr uint8_t PIN_SLIC_RESET = PIN_3;      // gateway: pulsed low at the end of its start
// Gateways:
inline constexpr uint8_t PIN_PSTN_IN_USE = PIN_4;     // the PSTN line is in use, active high
inline constexpr uint8_t PIN_LINE_SWITCH = PIN_5;     // the basic gateway's line switch
// Keypad handsets: rows driven low one at a time, a ringer active low.
inline constexpr uint8_t PIN_ROW1 = PIN_0;
inline constexpr uint8_t PIN_ROW2 = PIN_1;
inline constexpr uint8_t PIN_KEYPAD_HELD_HIGH = PIN_2;
inline constexpr uint8_t PIN_ROW3 = PIN_3;
inline constexpr uint8_t PIN_ROW4 = PIN_4;
inline constexpr uint8_t PIN_RINGER_N = PIN_5;
// Display handset:
inline constexpr uint8_t PIN_DISPLAY_START = PIN_5;   // pulsed low once at start

}  // namespace usb
