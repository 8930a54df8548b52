/*
 * Models the adapter's bridge chip as one register array shared by Read and Write. Reset clears it
 * and picks the product family, which decides whether the display, buzzer and keypad answer; until
 * then the family is unknown and none of them do. Read combines the stored bytes with levels from
 * outside the chip, such as PSTN use, the line-chip interrupt and ringing. Write stores the byte,
 * then acts on the display line, key strobe and buzzer divider registers, reporting changes
 * through the log callback.
 */
#include "simadapter/BridgeChip.h"

#include <cstdio>

namespace qzsim {

using namespace usb;
using products::Family;

namespace {

// The display controller pulls clock and data up: with the display fitted
// they read back high whatever was written.
constexpr uint8_t kDisplayPullUps = DISPLAY_CLOCK | DISPLAY_DATA;

std::string Hex4(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

}  // namespace

// The key report count and last report are left alone. Taking the fresh display description makes
// the first logged change relative to the reset state.
void BridgeChip::Reset(Family family)
{
    m_family = family;
    m_regs.fill(0);
    m_display.Reset();
    m_lastDisplay = m_display.Describe();
    m_keypad.Reset();
}

bool BridgeChip::RingerOn() const
{
    // The ringer pin is active low, so the ringer sounds only when the pin is enabled as an output
    // and its written level is 0.
    return (m_regs[REG_GPIO_ENABLES] & PIN_RINGER_N) && !(m_regs[REG_GPIO_LEVELS] & PIN_RINGER_N);
}

bool BridgeChip::BuzzerSounding() const { return m_regs[REG_BUZZER_CONTROL] == BUZZER_SOUNDING; }

uint8_t BridgeChip::Read(int reg, const BridgeInputs& inputs)
{
    switch (reg) {
    case REG_GPIO_LEVELS: {
        // Output pins read their own level, input pins what drives them.
        uint8_t levels = 0xFF & static_cast<uint8_t>(~PIN_PSTN_IN_USE);
        if (inputs.pstnInUse) levels |= PIN_PSTN_IN_USE;
        if (inputs.slicIrq) levels &= static_cast<uint8_t>(~PIN_SLIC_IRQ_N);
        const uint8_t enables = m_regs[REG_GPIO_ENABLES];
        // Enable bits pick the source of each bit. With enables 0x0F and written levels 0x05, the
        // low nibble reads 0x5 and the high nibble comes from the input levels.
        return static_cast<uint8_t>((m_regs[REG_GPIO_LEVELS] & enables) | (levels & ~enables));
    }
    case REG_PSTN_STATUS:
        // The ring pin is active low: ringing clears it and leaves every other bit high.
        return inputs.pstnRinging ? static_cast<uint8_t>(0xFF & ~PSTN_RING_N) : 0xFF;
    case REG_DISPLAY_LINE:
        return DisplayFitted() ? (m_regs[REG_DISPLAY_LINE] | kDisplayPullUps) : m_regs[REG_DISPLAY_LINE];
    case REG_BUZZER_CONTROL:
        return DisplayFitted() ? m_regs[REG_BUZZER_CONTROL] : 0;
    case REG_KEY_COLUMNS: {
        // Families without a keypad read every column high, as if no key were pressed.
        if (m_family != Family::KEYPAD_HANDSET) return 0xFF;
        bool firstRead = false;
        const uint8_t columns = m_keypad.Columns(m_regs[REG_GPIO_LEVELS], m_regs[REG_GPIO_ENABLES], &firstRead);
        // Shows that the program scans the keypad.
        if (firstRead) m_log(std::string("keypad key ") + m_keypad.Name() + " read");
        return columns;
    }
    default: return m_regs[static_cast<size_t>(reg)];
    }
}

void BridgeChip::Write(int reg, uint8_t value)
{
    // The old value is kept so the key strobe can be checked for a falling edge.
    const uint8_t before = m_regs[static_cast<size_t>(reg)];
    m_regs[static_cast<size_t>(reg)] = value;
    switch (reg) {
    case REG_DISPLAY_LINE:
        if (DisplayFitted() && m_display.OnLine(value)) {
            const std::string now = m_display.Describe();
            if (now != m_lastDisplay) {
                m_lastDisplay = now;
                m_log("display " + now);
            }
        }
        break;
    case REG_KEY_STROBE:
        // A report is taken only when the strobe falls while the latch bit is set. With 0x12 in
        // the high register and 0x34 in the low one, it reads 0x1234.
        if ((before & KEY_STROBE) && !(value & KEY_STROBE) && (value & KEY_LATCH)) {
            m_lastKeyReport = static_cast<uint16_t>(m_regs[REG_KEY_REPORT_HI] << 8 | m_regs[REG_KEY_REPORT_LO]);
            ++m_keyReports;
            m_log("key report " + Hex4(m_lastKeyReport));
        }
        break;
    case REG_BUZZER_DIVIDER:
        // The +1 keeps a divider of 0 from dividing by zero; a divider of 9 gives a tenth of the
        // buzzer clock.
        if (DisplayFitted() && value != before)
            m_log("buzzer pitch " + std::to_string(BUZZER_CLOCK_HZ / (value + 1u)) + " Hz");
        break;
    default: break;
    }
}

}  // namespace qzsim
