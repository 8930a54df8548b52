// Registers of the USB bridge chip, reached with the register transfer of
// the driver library (code 2).
#pragma once

#include <cstdint>

namespace usb {

inline constexpr uint8_t REG_PSTN_STATUS = 15;   // input port
inline constexpr uint8_t PSTN_RING_N = 0x20;     // PSTN ringing, active low

inline constexpr uint8_t REG_GPIO_LEVELS = 18;   // output levels
inline constexpr uint8_t REG_GPIO_ENABLES = 19;  // output enables
inline constexpr uint8_t GPIO_LINE_SWITCH = 0x20;  // relay: telephone on the PSTN line

}  // namespace usb
