// Register map of the simulated adapter: the USB bridge chip and the
// ProSLIC-class line chip, with their bit fields.
#pragma once

#include <cstdint>

namespace qzsim {

// ---- USB bridge chip -------------------------------------------------------
namespace bridge {
inline constexpr int REG_CONTROL = 0;
inline constexpr int REG_DISPLAY_LINE = 10;   // three-wire line of the display controller
inline constexpr int REG_DISPLAY_CTRL = 11;
inline constexpr int REG_KEY_REPORT_LO = 12;
inline constexpr int REG_KEY_REPORT_HI = 13;
inline constexpr int REG_KEY_STROBE = 14;
inline constexpr int REG_PSTN_STATUS = 15;    // input pins of the PSTN interface
inline constexpr int REG_PORT_LEVELS = 18;
inline constexpr int REG_PORT_ENABLES = 19;
inline constexpr int REG_BUZZER_DIVIDER = 24;
inline constexpr int REG_BUZZER_CONTROL = 26;
inline constexpr int REG_AUDIO_CONTROL = 41;
inline constexpr int REG_KEY_COLUMNS = 192;
inline constexpr int REG_COUNT = 256;

// Register 15.
inline constexpr uint8_t PSTN_RING_N = 0x20;  // active low

// Port pins (registers 18 and 19).
inline constexpr uint8_t PIN_ROW1 = 0x01;
inline constexpr uint8_t PIN_ROW2 = 0x02;
inline constexpr uint8_t PIN_SPARE = 0x04;
inline constexpr uint8_t PIN_ROW3 = 0x08;
inline constexpr uint8_t PIN_ROW4 = 0x10;
inline constexpr uint8_t PIN_LINE_IN_USE = 0x10;  // gateways: PSTN line in use, active high
inline constexpr uint8_t PIN_RINGER_N = 0x20;     // keypad handsets: ringer, active low
inline constexpr uint8_t PIN_SLIC_IRQ_N = 0x80;   // line chip interrupt request, active low
inline constexpr uint8_t PIN_AUX = 0x40;          // line-chip phones: output, held low

// Register 0 and 41 as a line-chip phone adapter runs.
inline constexpr uint8_t CONTROL_PHONE_RUNNING = 0x51;
inline constexpr uint8_t AUDIO_PATH_ON = 0x20;

// Register 14: strobe of the key report; the report is taken when STROBE
// falls while LATCH is set.
inline constexpr uint8_t KEY_STROBE = 0x08;
inline constexpr uint8_t KEY_LATCH = 0x10;

// Register 10 as the display line.
inline constexpr uint8_t LINE_SELECT_N = 0x02;
inline constexpr uint8_t LINE_CLOCK = 0x08;
inline constexpr uint8_t LINE_DATA = 0x20;
// The display controller pulls clock and data up: with the display fitted
// they read back high whatever was written.
inline constexpr uint8_t LINE_PULLUPS = LINE_CLOCK | LINE_DATA;

// Register 26.
inline constexpr uint8_t BUZZER_OFF = 0;
inline constexpr uint8_t BUZZER_READY = 1;
inline constexpr uint8_t BUZZER_DETECT = 3;
inline constexpr uint8_t BUZZER_SOUNDING = 9;
inline constexpr uint8_t BUZZER_PRESENT = 0x02;  // read back set while the buzzer is fitted
inline constexpr uint32_t BUZZER_BASE_HZ = 46875;
}  // namespace bridge

// ---- Line chip (direct registers) -----------------------------------------
namespace slic {
inline constexpr int REG_ID = 0;
inline constexpr int REG_PCM_MODE = 1;
inline constexpr int REG_LOOPBACK = 8;       // reset value 2: configuration lost
inline constexpr int REG_POWER_DOWN = 14;
inline constexpr int REG_IRQ_STATUS1 = 18;
inline constexpr int REG_IRQ_STATUS2 = 19;
inline constexpr int REG_IRQ_STATUS3 = 20;
inline constexpr int REG_IRQ_ENABLE1 = 21;
inline constexpr int REG_IRQ_ENABLE2 = 22;
inline constexpr int REG_IRQ_ENABLE3 = 23;
inline constexpr int REG_DTMF = 24;
inline constexpr int REG_OSC1_CONTROL = 32;
inline constexpr int REG_OSC2_CONTROL = 33;
inline constexpr int REG_RING_CONTROL = 34;
inline constexpr int REG_RING_ACTIVE_LO = 48;
inline constexpr int REG_RING_ACTIVE_HI = 49;
inline constexpr int REG_RING_INACTIVE_LO = 50;
inline constexpr int REG_RING_INACTIVE_HI = 51;
inline constexpr int REG_LINEFEED = 64;
inline constexpr int REG_AUTO_CONTROL = 67;
inline constexpr int REG_HOOK_STATUS = 68;
inline constexpr int REG_BATTERY = 82;
inline constexpr int REG_CAL_RESULT_TIP = 88;
inline constexpr int REG_CAL_RESULT_RING = 89;
inline constexpr int REG_DCDC_CONTROL = 92;
inline constexpr int REG_DCDC_CAL = 93;
inline constexpr int REG_CAL_CONTROL1 = 96;
inline constexpr int REG_CAL_CONTROL2 = 97;
inline constexpr int REG_CAL_MANUAL_TIP = 98;
inline constexpr int REG_CAL_MANUAL_RING = 99;
inline constexpr int DIRECT_COUNT = 128;
inline constexpr int INDIRECT_COUNT = 128;

// Register 0.
inline constexpr uint8_t ID_REVISION_MASK = 0x0F;
inline constexpr int ID_PART_SHIFT = 4;
inline constexpr uint8_t ID_PART_MASK = 0x03;

inline constexpr uint8_t LOOPBACK_RESET = 2;
inline constexpr uint8_t POWER_DOWN_DCDC = 0x10;

// Register 18 (ringing timers) and 19 (hook).
inline constexpr uint8_t IRQ1_RING_ACTIVE = 0x10;
inline constexpr uint8_t IRQ1_RING_INACTIVE = 0x20;
inline constexpr uint8_t IRQ2_RING_TRIP = 0x01;
inline constexpr uint8_t IRQ2_LOOP_CLOSURE = 0x02;
// Register 20.
inline constexpr uint8_t IRQ3_DTMF = 0x01;

// Register 24.
inline constexpr uint8_t DTMF_VALID = 0x10;
inline constexpr uint8_t DTMF_CODE_MASK = 0x0F;

// Register 34.
inline constexpr uint8_t RING_TIMERS_ENABLED = 0x18;

// Register 64: bits 2..0 set the line feed, bits 6..4 mirror it.
inline constexpr uint8_t LINEFEED_MASK = 0x07;
inline constexpr uint8_t LINEFEED_OPEN = 0;
inline constexpr uint8_t LINEFEED_FORWARD_ACTIVE = 1;
inline constexpr uint8_t LINEFEED_RINGING = 4;
inline constexpr uint8_t LINEFEED_ACTIVE_VALUE = 0x11;  // forward active, as the driver sets it

// Register 67: the line feed leaves ringing by itself on a ring trip.
inline constexpr uint8_t AUTO_RING_TRIP = 0x04;

// Register 68.
inline constexpr uint8_t HOOK_LOOP_CLOSED = 0x01;
inline constexpr uint8_t HOOK_RING_TRIP = 0x02;

// Register 93.
inline constexpr uint8_t DCDC_CALIBRATING = 0x80;
inline constexpr uint8_t DCDC_CONTROL_CAL = 0x80;  // register 92 on part 3

// Battery (register 82): the level PowerUp waits for, and where it settles.
inline constexpr uint8_t BATTERY_SETTLED = 0xC8;
inline constexpr uint8_t BATTERY_STEP_UP = 0x30;    // per read while the converter runs
inline constexpr uint8_t BATTERY_STEP_DOWN = 0x04;  // per read while it is off

// The chip's timers count 8000 per second.
inline constexpr uint32_t COUNTS_PER_SECOND = 8000;

// Reads a calibration stays busy after it was started.
inline constexpr int CAL_BUSY_READS = 3;
inline constexpr int DCDC_CAL_BUSY_READS = 4;
}  // namespace slic

// DTMF decoder codes of register 24.
inline constexpr uint8_t DTMF_CODE_ZERO = 10;
inline constexpr uint8_t DTMF_CODE_STAR = 11;
inline constexpr uint8_t DTMF_CODE_HASH = 12;

}  // namespace qzsim
