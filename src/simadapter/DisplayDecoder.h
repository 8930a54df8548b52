// Decodes the three-wire frames that the program clocks into the handset's
// segment display controller through bridge register 10: 14 digit positions,
// one mark segment, and the controller's on/off commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/DisplayController.h"

namespace qzsim {

class DisplayDecoder {
public:
    static constexpr int kPositions = display::POSITIONS;
    static constexpr uint8_t kMarkSegment = display::SEGMENT_MARK;

    // The commands that change what the display shows.
    static constexpr uint16_t CMD_SYS_DISABLE = display::CMD_SYS_DISABLE;
    static constexpr uint16_t CMD_SYS_ENABLE = display::CMD_SYS_ENABLE;
    static constexpr uint16_t CMD_LCD_OFF = display::CMD_LCD_OFF;
    static constexpr uint16_t CMD_LCD_ON = display::CMD_LCD_ON;

    // One write of the line value; returns true when a frame ended with it.
    bool OnLine(uint8_t value);

    // What the display shows: 14 characters, '0' to '9', ' ' for blank,
    // '?' for a pattern that is no digit.
    std::string Text() const;
    // The first position whose mark segment is lit, -1 for none.
    int MarkPos() const;
    bool IsOn() const { return m_sysEnabled && m_lcdOn; }
    uint8_t Segments(int pos) const { return m_segments.at(static_cast<size_t>(pos)); }
    int FramesDecoded() const { return m_frames; }
    int FramesRejected() const { return m_rejected; }
    uint16_t LastCommand() const { return m_lastCommand; }
    // One line: on/off, the digits in quotes, the mark.
    std::string Describe() const;

    void Reset();

    // The segment byte of a digit value 0 to 9 (10 = blank).
    static uint8_t SegmentsOf(int digit);
    static char CharOf(uint8_t segments);

private:
    void EndFrame();

    bool m_selected = false;
    bool m_clock = true;
    std::vector<uint8_t> m_bits;
    std::array<uint8_t, kPositions> m_segments{};
    bool m_sysEnabled = false;
    bool m_lcdOn = false;
    uint16_t m_lastCommand = 0xFFFF;
    int m_frames = 0;
    int m_rejected = 0;
};

}  // namespace qzsim
