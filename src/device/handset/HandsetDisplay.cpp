/*
 * Drives the handset's display controller by toggling select, clock and data bits in one bridge
 * register, and runs the buzzer through two other bridge registers. InitDisplay probes for the
 * controller and sets m_bPresent; only then does it blank the digits, send the start frame and
 * switch the controller on. SendCommand and Refresh build their frames with AppendBits and wrap
 * each frame in a select write and a release write. InitBuzzer sets m_bBuzzer, and the two buzzer
 * setters do nothing while it is 0. Write results are not checked anywhere in this file.
 */
#include "device/handset/HandsetDisplay.h"

#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"

using namespace display;

namespace {

// One frame bit is two line values: clock low with the data, then clock high.
uint8_t BitValue(bool bit) { return static_cast<uint8_t>(LINE_IDLE_BITS | (bit ? usb::DISPLAY_DATA : 0)); }

void WriteLine(uint8_t value) { UsbWriteReg(usb::REG_DISPLAY_LINE, value); }

uint8_t WriteAndReadBack(uint8_t value)
{
    WriteLine(value);
    // Because back starts at 0, a read that fails leaves nothing set, and every probe test fails.
    uint8_t back = 0;
    UsbReadReg(usb::REG_DISPLAY_LINE, &back);
    return back;
}

}  // namespace

// Sends bits most significant first and adds two values per bit, so out needs 2 * bits free
// entries from n. For example, value 5 with bits 3 sends 1, 0, 1 and moves n forward by 6.
void CHandsetDisplay::AppendBits(uint8_t* out, int& n, uint32_t value, int bits)
{
    for (int b = bits - 1; b >= 0; --b) {
        const uint8_t v = BitValue(((value >> b) & 1u) != 0);
        out[n++] = v;
        out[n++] = static_cast<uint8_t>(v | usb::DISPLAY_CLOCK);
    }
}

int CHandsetDisplay::InitDisplay()
{
    // Each probe drives one line high and expects to read it back; a missing
    // controller reads back 0. A failed read counts as missing.
    using usb::DISPLAY_CLOCK;
    using usb::DISPLAY_DATA;
    // The && stops at the first probe that does not read back its bit, so the later probes are
    // skipped.
    bool present = (WriteAndReadBack(PROBE_SELECT) & usb::DISPLAY_SELECT_N) &&
                   (WriteAndReadBack(PROBE_CLOCK) & DISPLAY_CLOCK) && (WriteAndReadBack(PROBE_DATA) & DISPLAY_DATA);
    if (present) {
        // After PROBE_LOW is written, the clock and data bits must both still read as set, or the
        // controller counts as absent.
        const uint8_t back = WriteAndReadBack(PROBE_LOW);
        m_bPresent = (back & (DISPLAY_CLOCK | DISPLAY_DATA)) == (DISPLAY_CLOCK | DISPLAY_DATA) ? 1 : 0;
    } else {
        // Even with no controller, the line is left at PROBE_LOW.
        WriteLine(PROBE_LOW);
        m_bPresent = 0;
    }
    if (!m_bPresent) return 0;

    WriteLine(LINE_RELEASED);
    for (auto& d : m_digits) d = DIGIT_BLANK;
    // Refresh ORs SEGMENT_MARK into the position given here, so the blank frame shows the mark at
    // 5 on start and at 0 on shutdown.
    m_nMarkPos = MARK_POS_STARTED;
    Refresh(m_digits);
    SendCommand(CMD_SYS_ENABLE);
    SendCommand(CMD_LCD_ON);
    SendCommand(CMD_BIAS_4_COMMONS);
    return 1;
}

// Does nothing unless InitDisplay found the controller.
void CHandsetDisplay::ShutDownDisplay()
{
    if (!m_bPresent) return;
    for (auto& d : m_digits) d = DIGIT_BLANK;
    m_nMarkPos = MARK_POS_STOPPED;
    Refresh(m_digits);
    SendCommand(CMD_SYS_DISABLE);
    SendCommand(CMD_LCD_OFF);
}

int CHandsetDisplay::SendCommand(int command)
{
    WriteLine(LINE_SELECTED);
    // Only the bits of command inside COMMAND_MASK are kept, and COMMAND_FRAME supplies the rest
    // of the frame.
    const uint32_t frame = COMMAND_FRAME | (static_cast<uint32_t>(command) & COMMAND_MASK);
    uint8_t values[2 * COMMAND_FRAME_BITS];
    int n = 0;
    AppendBits(values, n, frame, COMMAND_FRAME_BITS);
    for (int i = 0; i < n; ++i) WriteLine(values[i]);
    WriteLine(LINE_RELEASED);
    return 1;
}

int CHandsetDisplay::Refresh(const uint8_t digits[POSITIONS])
{
    WriteLine(LINE_SELECTED);
    uint8_t values[REFRESH_VALUES];
    int n = 0;
    AppendBits(values, n, REFRESH_HEADER, REFRESH_HEADER_BITS);
    for (int p = 0; p < POSITIONS; ++p) {
        // Any digit above DIGIT_BLANK is shown blank, which keeps the kDigitSegments index in
        // range.
        const uint8_t digit = digits[p] > DIGIT_BLANK ? DIGIT_BLANK : digits[p];
        uint8_t segments = kDigitSegments[digit];
        if (p == m_nMarkPos) segments = static_cast<uint8_t>(segments | SEGMENT_MARK);
        AppendBits(values, n, segments, 8);
    }
    // The whole frame goes out as one burst. Its length is a byte, and the 242 values fit in it.
    UsbWriteBurst(usb::REG_DISPLAY_LINE, values, static_cast<uint8_t>(n));
    WriteLine(LINE_RELEASED);
    return 1;
}

int CHandsetDisplay::InitBuzzer()
{
    uint8_t saved = 0;
    UsbReadReg(usb::REG_DISPLAY_LINE, &saved);
    // The line register holds BUZZER_PROBE_LINE only while detection runs, and the saved value is
    // written back on both paths.
    WriteLine(BUZZER_PROBE_LINE);
    UsbWriteReg(usb::REG_BUZZER_CONTROL, usb::BUZZER_DETECT);
    uint8_t control = 0;
    UsbReadReg(usb::REG_BUZZER_CONTROL, &control);
    if (!(control & usb::BUZZER_PRESENT)) {
        UsbWriteReg(usb::REG_BUZZER_CONTROL, usb::BUZZER_OFF);
        WriteLine(saved);
        m_bBuzzer = 0;
        return 0;
    }
    m_bBuzzer = 1;
    // 0xFF is the largest divider, the lowest tone, until SetBuzzerFrequency picks another.
    UsbWriteReg(usb::REG_BUZZER_DIVIDER, 0xFF);
    UsbWriteReg(usb::REG_BUZZER_CONTROL, usb::BUZZER_READY);
    WriteLine(saved);
    return 1;
}

void CHandsetDisplay::SetBuzzer(int on)
{
    if (!m_bBuzzer) return;
    UsbWriteReg(usb::REG_BUZZER_CONTROL, on ? usb::BUZZER_SOUNDING : usb::BUZZER_READY);
}

void CHandsetDisplay::SetBuzzerFrequency(int hertz)
{
    if (!m_bBuzzer) return;
    uint8_t divider;
    // A zero or negative hertz takes the 255 branch, so the division below never divides by zero.
    // RING_HZ 2400 gives 18.
    if (hertz >= static_cast<int>(usb::BUZZER_CLOCK_HZ))
        divider = 0;
    else if (hertz <= static_cast<int>(BUZZER_MIN_HZ))
        divider = 255;
    else
        divider = static_cast<uint8_t>(static_cast<int>(usb::BUZZER_CLOCK_HZ) / hertz - 1);
    UsbWriteReg(usb::REG_BUZZER_DIVIDER, divider);
}
