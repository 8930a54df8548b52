// Direct and indirect registers of the ProSLIC-class line chip, as passed to
// SlicReadReg, SlicWriteReg and SlicWriteIndirect, with their bit fields.
// The chip's timers count 8000 per second (one count per 125 us sample).
#pragma once

#include <cstdint>

namespace slic {

inline constexpr int DIRECT_COUNT = 128;    // direct register numbers below this
inline constexpr int INDIRECT_COUNT = 128;  // indirect register numbers below this

// ---- Direct registers ------------------------------------------------------

inline constexpr uint8_t REG_ID = 0;                 // identification
inline constexpr uint8_t ID_REVISION_MASK = 0x0F;    // bits 3..0
inline constexpr uint8_t ID_PART_MASK = 0x30;        // bits 5..4
inline constexpr uint8_t ID_PART_SHIFT = 4;
inline constexpr uint8_t PART_SI3210 = 0;            // accepted part numbers
inline constexpr uint8_t PART_SI3211 = 3;            // (this one has its own DC-DC set-up)
inline constexpr uint8_t REVISION_NEEDS_CM_FIX = 2;  // this revision and older get REG_COMMON_MODE

inline constexpr uint8_t REG_PCM_MODE = 1;
inline constexpr uint8_t PCM_MODE_SELECT_1 = 0x28;
inline constexpr uint8_t PCM_MODE_SELECT_0 = 0x2A;
inline constexpr uint8_t REG_PCM_TX_START_LO = 2;    // PCM slot settings
inline constexpr uint8_t REG_PCM_TX_START_HI = 3;
inline constexpr uint8_t REG_PCM_RX_START_LO = 4;
inline constexpr uint8_t REG_PCM_RX_START_HI = 5;

inline constexpr uint8_t REG_AUDIO_LOOPBACK = 8;     // written 0; reads LOOPBACK_RESET_VALUE after a chip reset
inline constexpr uint8_t LOOPBACK_RESET_VALUE = 2;   // the chip has lost its configuration

inline constexpr uint8_t REG_IMPEDANCE = 10;         // two-wire impedance synthesis
inline constexpr uint8_t IMPEDANCE_SELECT_MASK = 0x07;
inline constexpr uint8_t IMPEDANCE_GATEWAY = 5;

inline constexpr uint8_t REG_POWER_DOWN = 14;        // power-down control
inline constexpr uint8_t POWER_DOWN_NONE = 0x00;     // DC-DC converter on
inline constexpr uint8_t POWER_DOWN_DCDC = 0x10;     // DC-DC converter off

// Interrupt status: a set bit is pending; writing it back clears it.
inline constexpr uint8_t REG_INT_STATUS_1 = 18;
inline constexpr uint8_t INT1_RING_ACTIVE = 0x10;    // ringing active timer expired
inline constexpr uint8_t INT1_RING_INACTIVE = 0x20;  // ringing inactive timer expired
inline constexpr uint8_t REG_INT_STATUS_2 = 19;
inline constexpr uint8_t INT2_RING_TRIP = 0x01;      // loop closed while ringing
inline constexpr uint8_t INT2_LOOP_CLOSURE = 0x02;   // loop closed or opened
inline constexpr uint8_t INT2_HOOK_MASK = INT2_RING_TRIP | INT2_LOOP_CLOSURE;
inline constexpr uint8_t REG_INT_STATUS_3 = 20;
inline constexpr uint8_t INT3_DTMF = 0x01;           // a digit was decoded
inline constexpr uint8_t INT3_CAL = 0x04;            // common-mode balance calibration
inline constexpr uint8_t INT_CLEAR_ALL = 0xFF;

// Interrupt enables: the same bits as the status registers.
inline constexpr uint8_t REG_INT_ENABLE_1 = 21;
inline constexpr uint8_t REG_INT_ENABLE_2 = 22;
inline constexpr uint8_t REG_INT_ENABLE_3 = 23;
inline constexpr uint8_t INT_ENABLE_NONE = 0x00;
inline constexpr uint8_t INT_ENABLE_ALL = 0xFF;

inline constexpr uint8_t REG_DTMF_DECODE = 24;
inline constexpr uint8_t DTMF_VALID = 0x10;
inline constexpr uint8_t DTMF_CODE_MASK = 0x0F;      // 1..9 digits, 10 digit 0, 11 star, 12 hash
inline constexpr uint8_t DTMF_CODE_ZERO = 10;
inline constexpr uint8_t DTMF_CODE_STAR = 11;
inline constexpr uint8_t DTMF_CODE_HASH = 12;

inline constexpr uint8_t REG_OSC1_CONTROL = 32;      // tone generators
inline constexpr uint8_t REG_OSC2_CONTROL = 33;
inline constexpr uint8_t OSC_OFF = 0;

inline constexpr uint8_t REG_RING_OSC_CONTROL = 34;  // ringing timer control
inline constexpr uint8_t RING_TIMERS_ON = 0x18;      // active and inactive timers
inline constexpr uint8_t RING_TIMERS_OFF = 0x00;

// Ringing cadence: 16000 counts active (2.0 s), 32000 counts silent (4.0 s).
inline constexpr uint8_t REG_RING_ACTIVE_LO = 48;
inline constexpr uint8_t REG_RING_ACTIVE_HI = 49;
inline constexpr uint8_t REG_RING_INACTIVE_LO = 50;
inline constexpr uint8_t REG_RING_INACTIVE_HI = 51;
inline constexpr uint16_t RING_ACTIVE_COUNTS = 16000;
inline constexpr uint16_t RING_INACTIVE_COUNTS = 32000;
inline constexpr uint32_t COUNTS_PER_SECOND = 8000;

// Line feed control: bits 2..0 set the line feed, bits 6..4 mirror it. The
// program writes whole register values; the field values are what the
// chip does.
inline constexpr uint8_t REG_LINEFEED = 64;
inline constexpr uint8_t LINEFEED_OPEN = 0x00;
inline constexpr uint8_t LINEFEED_FORWARD_ACTIVE = 0x11;
inline constexpr uint8_t LINEFEED_RINGING = 0x44;
inline constexpr uint8_t LINEFEED_ACTIVE_BIT = 0x01;  // set while the line is fed
inline constexpr uint8_t LINEFEED_MASK = 0x07;        // the field of bits 2..0
inline constexpr uint8_t LF_OPEN = 0;
inline constexpr uint8_t LF_FORWARD_ACTIVE = 1;
inline constexpr uint8_t LF_RINGING = 4;

inline constexpr uint8_t REG_BATTERY_FEED = 66;
inline constexpr uint8_t BATTERY_FEED_TRACK = 0x01;
inline constexpr uint8_t REG_AUTO_MANUAL = 67;
inline constexpr uint8_t AUTO_MANUAL_DEFAULT = 0x17;
inline constexpr uint8_t AUTO_RING_TRIP = 0x04;      // a ring trip ends the ringing by itself
inline constexpr uint8_t REG_HOOK_STATUS = 68;
inline constexpr uint8_t HOOK_LOOP_CLOSED = 0x01;    // off hook
inline constexpr uint8_t HOOK_RING_TRIP = 0x02;
inline constexpr uint8_t REG_COMMON_MODE = 73;
inline constexpr uint8_t COMMON_MODE_OLD_REVISION = 4;
inline constexpr uint8_t REG_VBATH = 74;
inline constexpr uint8_t VBATH_DEFAULT = 0x34;
inline constexpr uint8_t REG_BATTERY_SENSE = 82;     // battery voltage as the chip measures it
inline constexpr uint8_t BATTERY_UP = 0xC0;          // converter has powered up
inline constexpr uint8_t BATTERY_LEAK_MIN = 4;       // still charged after the leak pause

// Manual calibration: each step writes a value to 98 or 99 and reads the
// matching sense register, 0 once the step has settled.
inline constexpr uint8_t REG_CAL_SENSE_RING = 88;
inline constexpr uint8_t REG_CAL_SENSE_TIP = 89;
inline constexpr uint8_t REG_DCDC_PWM_PERIOD = 92;   // DC-DC converter settings
inline constexpr uint8_t REG_DCDC_SWITCH_DELAY = 93;
inline constexpr uint8_t DCDC_CALIBRATING = 0x80;    // bit 7 of REG_DCDC_SWITCH_DELAY
inline constexpr uint8_t REG_CAL_CONTROL_1 = 96;     // reads 0 when a calibration is done
inline constexpr uint8_t CAL1_START_AUTO = 0x47;
inline constexpr uint8_t CAL1_START_LONGITUDINAL = 0x40;
inline constexpr uint8_t REG_CAL_CONTROL_2 = 97;
inline constexpr uint8_t CAL2_AUTO_MASKS = 0x1E;
inline constexpr uint8_t CAL2_LONGITUDINAL = 0x01;
inline constexpr uint8_t REG_CAL_MANUAL_RING = 98;   // manual calibration values, stepped down from 31
inline constexpr uint8_t REG_CAL_MANUAL_TIP = 99;
inline constexpr uint8_t CAL_MANUAL_START = 0x10;
inline constexpr uint8_t CAL_MANUAL_STEP_FIRST = 31;

// ---- Indirect registers beyond the start-up table ---------------------------

inline constexpr uint8_t IREG_CAL_FIRST = 88;        // 88..93 cleared before the manual calibration
inline constexpr uint8_t IREG_CAL_LAST = 93;
inline constexpr uint8_t IREG_PCM_GAIN = 97;         // cleared after the calibration

}  // namespace slic
