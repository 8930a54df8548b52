// The handset's segment display controller, reached through the USB bridge
// chip's display line (register 10): its frames, commands and the segment
// patterns of the 14 positions.
#pragma once

#include <cstdint>

namespace display {

inline constexpr int POSITIONS = 14;

// A frame starts with a 3-bit id: a command (then a 9-bit code) or a write
// (then a 6-bit address of 4-bit cells and the data, 8 bits a position).
inline constexpr int FRAME_ID_BITS = 3;
inline constexpr uint32_t FRAME_ID_COMMAND = 0b100;
inline constexpr uint32_t FRAME_ID_WRITE = 0b101;
inline constexpr int COMMAND_BITS = 9;
inline constexpr uint16_t COMMAND_MASK = 0x1FF;
inline constexpr int COMMAND_FRAME_BITS = FRAME_ID_BITS + COMMAND_BITS;                  // 12
inline constexpr uint16_t COMMAND_FRAME = FRAME_ID_COMMAND << COMMAND_BITS;              // 0x800
inline constexpr int ADDRESS_BITS = 6;
inline constexpr int REFRESH_HEADER_BITS = FRAME_ID_BITS + ADDRESS_BITS;                 // 9
inline constexpr uint16_t REFRESH_HEADER = FRAME_ID_WRITE << ADDRESS_BITS;               // 0x140, address 0

// Command codes; the last of the nine bits does not matter.
inline constexpr uint16_t CMD_SYS_DISABLE = 0x000;
inline constexpr uint16_t CMD_SYS_ENABLE = 0x002;
inline constexpr uint16_t CMD_LCD_OFF = 0x004;
inline constexpr uint16_t CMD_LCD_ON = 0x006;
inline constexpr uint16_t CMD_BIAS_4_COMMONS = 0x052;  // 1/3 bias, four commons
inline constexpr uint16_t CMD_CODE_MASK = 0x1FE;

// Segment byte of the digit values 0..9 and blank (10); SEGMENT_MARK is no
// digit's, it marks a position.
inline constexpr uint8_t DIGIT_BLANK = 10;
inline constexpr uint8_t kDigitSegments[DIGIT_BLANK + 1] = {0xAF, 0xA0, 0x6D, 0x4F, 0xC6, 0xCB,
                                                            0xEB, 0x8E, 0xEF, 0xCF, 0x00};
inline constexpr uint8_t SEGMENT_MARK = 0x10;

}  // namespace display
