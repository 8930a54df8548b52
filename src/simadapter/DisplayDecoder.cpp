#include "simadapter/DisplayDecoder.h"

#include "simadapter/SimRegisters.h"

namespace qzsim {

namespace {
constexpr std::array<uint8_t, 11> kDigitSegments = {0xAF, 0xA0, 0x6D, 0x4F, 0xC6, 0xCB,
                                                     0xEB, 0x8E, 0xEF, 0xCF, 0x00};
constexpr size_t kCommandBits = 12;    // 1 0 0 + 9-bit code
constexpr size_t kWriteHeaderBits = 9; // 1 0 1 + 6-bit nibble address
constexpr uint8_t kIdCommand = 0b100;
constexpr uint8_t kIdWrite = 0b101;
}  // namespace

uint8_t DisplayDecoder::SegmentsOf(int digit)
{
    if (digit < 0 || digit > 10) digit = 10;
    return kDigitSegments[static_cast<size_t>(digit)];
}

char DisplayDecoder::CharOf(uint8_t segments)
{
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
    const bool selected = (value & bridge::LINE_SELECT_N) == 0;
    const bool clock = (value & bridge::LINE_CLOCK) != 0;
    bool ended = false;
    if (selected && !m_selected) {
        m_bits.clear();
    } else if (!selected && m_selected) {
        EndFrame();
        ended = true;
    } else if (selected && clock && !m_clock) {
        // The controller takes the data bit on the rising clock edge.
        if (m_bits.size() < 4096) m_bits.push_back((value & bridge::LINE_DATA) ? 1 : 0);
    }
    m_selected = selected;
    m_clock = clock;
    return ended;
}

void DisplayDecoder::EndFrame()
{
    auto take = [this](size_t from, size_t count) {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i) v = (v << 1) | m_bits[from + i];
        return v;
    };
    if (m_bits.size() < 3) {
        if (!m_bits.empty()) ++m_rejected;
        return;
    }
    const uint32_t id = take(0, 3);
    if (id == kIdCommand && m_bits.size() == kCommandBits) {
        const auto code = static_cast<uint16_t>(take(3, 9));
        switch (code & 0x1FE) {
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
    if (id == kIdWrite && m_bits.size() >= kWriteHeaderBits &&
        (m_bits.size() - kWriteHeaderBits) % 8 == 0) {
        // The address counts 4-bit cells; one position takes two.
        size_t pos = take(3, 6) / 2;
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
