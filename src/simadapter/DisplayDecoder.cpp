/*
 * Rebuilds what the handset's segment display shows from the bytes written to the bridge's display
 * line. OnLine follows the select and clock bits, collecting a data bit on each rising clock edge
 * while selected. On deselect, EndFrame parses the bits either as a command, which switches the
 * display on or off, or as a write of segment bytes into the 14 positions. Text, MarkPos and
 * Describe render that state.
 */
#include "simadapter/DisplayDecoder.h"

#include "chips/UsbBridgeRegisters.h"

namespace qzsim {

namespace {
using display::kDigitSegments;
constexpr size_t kCommandBits = display::COMMAND_FRAME_BITS;
constexpr size_t kWriteHeaderBits = display::REFRESH_HEADER_BITS;
constexpr uint32_t kIdCommand = display::FRAME_ID_COMMAND;
constexpr uint32_t kIdWrite = display::FRAME_ID_WRITE;
}  // namespace

uint8_t DisplayDecoder::SegmentsOf(int digit)
{
    // Values out of range show as blank (index 10).
    if (digit < 0 || digit > 10) digit = 10;
    return kDigitSegments[static_cast<size_t>(digit)];
}

char DisplayDecoder::CharOf(uint8_t segments)
{
    // The mark bit is masked off, so a digit with its mark lit still reads as that digit.
    const uint8_t plain = segments & static_cast<uint8_t>(~kMarkSegment);
    if (plain == 0) return ' ';
    for (int d = 0; d <= 9; ++d)
        if (kDigitSegments[static_cast<size_t>(d)] == plain) return static_cast<char>('0' + d);
    return '?';
}

void DisplayDecoder::Reset()
{
    *this = DisplayDecoder{};
}

bool DisplayDecoder::OnLine(uint8_t value)
{
    // Select is active low.
    const bool selected = (value & usb::DISPLAY_SELECT_N) == 0;
    const bool clock = (value & usb::DISPLAY_CLOCK) != 0;
    bool ended = false;
    // A new select starts a fresh frame and drops the bits of any frame that was not ended.
    if (selected && !m_selected) {
        m_bits.clear();
    } else if (!selected && m_selected) {
        EndFrame();
        ended = true;
    } else if (selected && clock && !m_clock) {
        // The controller takes the data bit on the rising clock edge.
        if (m_bits.size() < 4096) m_bits.push_back((value & usb::DISPLAY_DATA) ? 1 : 0);
    }
    // The clock level is followed even while deselected. m_clock starts true, so a clock that is
    // already high at the first select is no rising edge.
    m_selected = selected;
    m_clock = clock;
    return ended;
}

void DisplayDecoder::EndFrame()
{
    auto take = [this](size_t from, size_t count) {
        uint32_t v = 0;
        // Bits are taken most significant first: 1,0,1 gives 5.
        for (size_t i = 0; i < count; ++i) v = (v << 1) | m_bits[from + i];
        return v;
    };
    if (m_bits.size() < static_cast<size_t>(display::FRAME_ID_BITS)) {
        // Toggling select with no clock pulse ends an empty frame, which is not counted as
        // rejected.
        if (!m_bits.empty()) ++m_rejected;
        return;
    }
    const uint32_t id = take(0, display::FRAME_ID_BITS);
    // A command frame must have exactly the command length. One bit more or fewer rejects it.
    if (id == kIdCommand && m_bits.size() == kCommandBits) {
        const auto code = static_cast<uint16_t>(take(display::FRAME_ID_BITS, display::COMMAND_BITS));
        switch (code & display::CMD_CODE_MASK) {
        case CMD_SYS_DISABLE: m_sysEnabled = false; break;
        case CMD_SYS_ENABLE: m_sysEnabled = true; break;
        case CMD_LCD_OFF: m_lcdOn = false; break;
        case CMD_LCD_ON: m_lcdOn = true; break;
        default: break;  // bias, clock source and the like change nothing visible
        }
        m_lastCommand = code;
        ++m_frames;
        return;
    }
    // A write frame is the header followed by whole bytes. A header plus 16 bits fills two
    // positions.
    if (id == kIdWrite && m_bits.size() >= kWriteHeaderBits &&
        (m_bits.size() - kWriteHeaderBits) % 8 == 0) {
        // The address counts 4-bit cells; one position takes two.
        size_t pos = take(display::FRAME_ID_BITS, display::ADDRESS_BITS) / 2;
        // Bytes beyond the last position are dropped, and the frame still counts as decoded.
        for (size_t at = kWriteHeaderBits; at < m_bits.size() && pos < kPositions; at += 8, ++pos)
            m_segments[pos] = static_cast<uint8_t>(take(at, 8));
        ++m_frames;
        return;
    }
    ++m_rejected;
}

std::string DisplayDecoder::Text() const
{
    std::string text;
    for (uint8_t s : m_segments) text.push_back(CharOf(s));
    return text;
}

int DisplayDecoder::MarkPos() const
{
    // Scans from position 0, so with several marks lit only the first is reported.
    for (int p = 0; p < kPositions; ++p)
        if (m_segments[static_cast<size_t>(p)] & kMarkSegment) return p;
    return -1;
}

std::string DisplayDecoder::Describe() const
{
    std::string s = IsOn() ? "on \"" : "off \"";
    s += Text();
    s += "\" mark ";
    const int mark = MarkPos();
    s += mark < 0 ? std::string("none") : std::to_string(mark);
    return s;
}

}  // namespace qzsim
