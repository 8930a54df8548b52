// The handset display's frame decoder (bridge register 10 as a three-wire
// line). The input's first byte chooses how the rest is read:
// - even: every further byte is one value written to the line;
// - odd: the rest describes well-formed frames (below), which are clocked
//   onto the line bit by bit, with noise between them; the decoder must take
//   every frame and show exactly what was written.
//
// What must hold:
//  1. A frame ends exactly when the select line is released.
//  2. The text is 14 characters of "0123456789 ?"; the mark is a position
//     or none; each frame is counted once, as decoded or as rejected.
//  3. For well-formed frames: a write frame from address a sets the positions
//     a/2 onwards (as far as the 14 reach) to the bytes sent and leaves the
//     others; a command frame switches the display as its code says.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "chips/UsbBridgeRegisters.h"
#include "simadapter/DisplayDecoder.h"

namespace {

using qzsim::DisplayDecoder;
constexpr uint8_t kSelectN = usb::DISPLAY_SELECT_N;
constexpr uint8_t kClock = usb::DISPLAY_CLOCK;
constexpr uint8_t kData = usb::DISPLAY_DATA;

class Line {
public:
    explicit Line(DisplayDecoder& decoder) : m_decoder(decoder) {}

    void Write(uint8_t value)
    {
        const bool selected = (value & kSelectN) == 0;
        const bool ended = m_decoder.OnLine(value);
        // 1.
        FUZZ_CHECK(ended == (m_selected && !selected), "value 0x%02X: frame end %d", value, ended);
        m_selected = selected;
        if (ended) ++m_frames;
        CheckWhole();
    }

    void CheckWhole() const
    {
        // 2.
        const std::string text = m_decoder.Text();
        FUZZ_CHECK(text.size() == DisplayDecoder::kPositions, "text \"%s\"", text.c_str());
        for (char c : text) FUZZ_CHECK(std::string("0123456789 ?").find(c) != std::string::npos, "text \"%s\"", text.c_str());
        const int mark = m_decoder.MarkPos();
        FUZZ_CHECK(mark >= -1 && mark < DisplayDecoder::kPositions, "mark %d", mark);
        FUZZ_CHECK(m_decoder.FramesDecoded() + m_decoder.FramesRejected() <= m_frames, "frames %d + %d of %d",
                   m_decoder.FramesDecoded(), m_decoder.FramesRejected(), m_frames);
    }

    // One frame: select, the bits on rising clock edges, release.
    void Frame(const std::vector<uint8_t>& bits)
    {
        Write(kSelectN | kClock);      // released, clock high
        Write(kClock);                 // selected
        for (uint8_t bit : bits) {
            const uint8_t data = bit ? kData : 0;
            Write(data);               // clock low, data set up
            Write(data | kClock);      // rising edge
        }
        Write(kSelectN | kClock);
    }

    int Frames() const { return m_frames; }

private:
    DisplayDecoder& m_decoder;
    bool m_selected = false;
    int m_frames = 0;
};

void AppendBits(std::vector<uint8_t>& bits, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>((value >> i) & 1));
}

// Frames: a byte with bit 7 set is a command frame with the 9-bit code of
// its low bits and the next byte; otherwise its low 6 bits are a write
// address, the next byte a count n (mod 16), then n segment bytes. A byte
// 0x40 to 0x7F before a frame adds that much noise, released.
void WellFormed(DisplayDecoder& decoder, const uint8_t* p, size_t size)
{
    Line line(decoder);
    std::array<uint8_t, DisplayDecoder::kPositions> expect{};
    bool sys = false, lcd = false;
    size_t i = 0;
    while (i + 1 < size) {
        const uint8_t head = p[i++];
        std::vector<uint8_t> bits;
        if (head & 0x80) {
            const uint16_t code = static_cast<uint16_t>(((head & 1) << 8) | p[i++]);
            AppendBits(bits, 0b100, 3);
            AppendBits(bits, code, 9);
            switch (code & 0x1FE) {
            case DisplayDecoder::CMD_SYS_DISABLE: sys = false; break;
            case DisplayDecoder::CMD_SYS_ENABLE: sys = true; break;
            case DisplayDecoder::CMD_LCD_OFF: lcd = false; break;
            case DisplayDecoder::CMD_LCD_ON: lcd = true; break;
            default: break;
            }
            line.Frame(bits);
            FUZZ_CHECK(decoder.LastCommand() == code, "command 0x%03X read as 0x%03X", code, decoder.LastCommand());
        } else if (head & 0x40) {
            // Noise with the select line released: no frame.
            for (int n = head & 0x3F; n > 0; --n) line.Write(static_cast<uint8_t>(kSelectN | (n & 1 ? kClock : 0)));
            continue;
        } else {
            const uint8_t address = head & 0x3F;
            const size_t count = p[i++] & 0x0F;
            AppendBits(bits, 0b101, 3);
            AppendBits(bits, address, 6);
            size_t pos = address / 2;
            for (size_t n = 0; n < count && i < size; ++n, ++pos) {
                AppendBits(bits, p[i], 8);
                if (pos < expect.size()) expect[pos] = p[i];
                ++i;
            }
            line.Frame(bits);
        }
        for (int k = 0; k < DisplayDecoder::kPositions; ++k)
            FUZZ_CHECK(decoder.Segments(k) == expect[static_cast<size_t>(k)], "position %d: 0x%02X, written 0x%02X", k,
                       decoder.Segments(k), expect[static_cast<size_t>(k)]);
        FUZZ_CHECK(decoder.IsOn() == (sys && lcd), "display on %d, expected %d", decoder.IsOn(), sys && lcd);
    }
    // 3: every frame was well formed, so none was rejected.
    FUZZ_CHECK(decoder.FramesRejected() == 0, "%d well-formed frames rejected", decoder.FramesRejected());
    FUZZ_CHECK(decoder.FramesDecoded() == line.Frames(), "%d of %d frames decoded", decoder.FramesDecoded(),
               line.Frames());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    DisplayDecoder decoder;
    if (data[0] & 1) {
        WellFormed(decoder, data + 1, size - 1);
    } else {
        Line line(decoder);
        for (size_t i = 1; i < size; ++i) line.Write(data[i]);
    }
    return 0;
}
