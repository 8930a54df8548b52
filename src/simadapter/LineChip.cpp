/*
 * Simulates a line chip as a register file. Read and Write give a few registers side effects:
 * interrupt status cleared by writing 1, line feed changes, calibrations and a converter that stay
 * busy for a set number of reads, and a battery level that moves with each read. Peek returns
 * contents without touching any state. The telephone side comes in through SetLoopClosed,
 * ToneStart and ToneEnd, which latch interrupts through Raise only where the matching enable
 * register allows them. Ringing time runs from m_ringStartMs, which Write sets when the line feed
 * enters ringing, against the cadence held in the ring timer registers.
 */
#include "simadapter/LineChip.h"

#include <algorithm>

namespace qzsim {

using namespace slic;

namespace {
constexpr uint8_t kAutoControlReset = 0x1F;
// The battery (register 82): where it settles, and how far it moves with
// each read while the converter runs or is off.
constexpr uint8_t BATTERY_SETTLED = 0xC8;
// With the converter on, reads starting from 0 give 0x30, 0x60, 0x90, 0xC0 and then 0xC8, which is
// the cap. With the converter off the level drops by 4 per read, so it takes 50 reads to fall from
// 0xC8 to 0.
constexpr uint8_t BATTERY_STEP_UP = 0x30;
constexpr uint8_t BATTERY_STEP_DOWN = 0x04;
// Reads a calibration stays busy after it was started.
constexpr int CAL_BUSY_READS = 3;
constexpr int DCDC_CAL_BUSY_READS = 4;
// Part 3 starts its converter's calibration with bit 7 of register 92.
constexpr uint8_t DCDC_PWM_CAL = 0x80;
// Multiplies before dividing so that whole milliseconds survive: 2 * COUNTS_PER_SECOND counts give
// 2000. A 16-bit count times 1000 still fits in 32 bits.
constexpr uint32_t CountsToMs(uint32_t counts) { return counts * 1000u / COUNTS_PER_SECOND; }
}  // namespace

LineChip::LineChip(uint8_t part, uint8_t revision)
    : m_part(part & (ID_PART_MASK >> ID_PART_SHIFT)), m_revision(revision & ID_REVISION_MASK)
{
    Reset();
}

// Clears both register arrays and the derived state, then loads the power-on identity, loopback,
// power-down and auto control values. The loop state and the ring start time are kept, so a lifted
// handset stays lifted across a reset.
void LineChip::Reset()
{
    m_regs.fill(0);
    m_indirect.fill(0);
    m_regs[REG_ID] = static_cast<uint8_t>((m_part << ID_PART_SHIFT) | m_revision);
    m_regs[REG_AUDIO_LOOPBACK] = LOOPBACK_RESET_VALUE;
    m_regs[REG_POWER_DOWN] = POWER_DOWN_DCDC;
    m_regs[REG_AUTO_MANUAL] = kAutoControlReset;
    m_battery = 0;
    m_calBusyReads = 0;
    m_dcdcBusyReads = 0;
    m_ringTripped = false;
}

// Stores the registers directly instead of going through Write, so no notices come back and the
// ring start time is left alone.
void LineChip::SetDriverConfigured()
{
    m_regs[REG_AUDIO_LOOPBACK] = 0;
    m_regs[REG_POWER_DOWN] = 0;
    m_regs[REG_LINEFEED] = LINEFEED_FORWARD_ACTIVE;
    m_regs[REG_INT_ENABLE_2] = INT2_RING_TRIP | INT2_LOOP_CLOSURE;
    m_regs[REG_INT_ENABLE_3] = INT3_DTMF;
    // Ringing cadence 2 s on, 4 s off, as a bring-up programs it.
    constexpr uint32_t onCounts = 2 * COUNTS_PER_SECOND;
    constexpr uint32_t offCounts = 4 * COUNTS_PER_SECOND;
    m_regs[REG_RING_ACTIVE_LO] = onCounts & 0xFF;
    m_regs[REG_RING_ACTIVE_HI] = (onCounts >> 8) & 0xFF;
    m_regs[REG_RING_INACTIVE_LO] = offCounts & 0xFF;
    m_regs[REG_RING_INACTIVE_HI] = (offCounts >> 8) & 0xFF;
    m_battery = BATTERY_SETTLED;
}

// Hook status is built from the loop and ring-trip flags, and the battery level comes from
// m_battery, not from the array. Any other register number outside the array makes at() throw
// std::out_of_range.
uint8_t LineChip::Peek(int reg) const
{
    switch (reg) {
    case REG_HOOK_STATUS:
        return static_cast<uint8_t>((m_loopClosed ? HOOK_LOOP_CLOSED : 0) |
                                    (m_ringTripped ? HOOK_RING_TRIP : 0));
    case REG_BATTERY_SENSE: return m_battery;
    default: return m_regs.at(static_cast<size_t>(reg));
    }
}

uint8_t LineChip::Read(int reg)
{
    switch (reg) {
    case REG_BATTERY_SENSE: {
        // The battery follows the DC-DC converter a little with every sample.
        const bool converterOn = (m_regs[REG_POWER_DOWN] & POWER_DOWN_DCDC) == 0;
        if (converterOn)
            m_battery = static_cast<uint8_t>(std::min<int>(BATTERY_SETTLED, m_battery + BATTERY_STEP_UP));
        else
            m_battery = static_cast<uint8_t>(std::max<int>(0, m_battery - BATTERY_STEP_DOWN));
        return m_battery;
    }
    case REG_DCDC_SWITCH_DELAY:
        // While the counter runs, the calibrating bit is added to the answer even if the stored
        // value lacks it. Once the counter reaches zero the bit is also cleared from storage, so
        // with 4 busy reads the fifth read shows it clear.
        if (m_dcdcBusyReads > 0) {
            --m_dcdcBusyReads;
            return m_regs[REG_DCDC_SWITCH_DELAY] | DCDC_CALIBRATING;
        }
        m_regs[REG_DCDC_SWITCH_DELAY] &= static_cast<uint8_t>(~DCDC_CALIBRATING);
        return m_regs[REG_DCDC_SWITCH_DELAY];
    case REG_CAL_CONTROL_1:
        // A nonzero value written here reads back unchanged for CAL_BUSY_READS reads and reads as
        // 0 after that.
        if (m_calBusyReads > 0) {
            --m_calBusyReads;
            return m_regs[REG_CAL_CONTROL_1];
        }
        m_regs[REG_CAL_CONTROL_1] = 0;
        return 0;
    case REG_CAL_SENSE_RING: {
        // Returns the manual setting minus its target, floored at 0. A manual ring value of 30
        // reads 2, and any value up to 28 reads 0.
        const uint8_t v = m_regs[REG_CAL_MANUAL_RING];
        return v > kRingCalTarget ? static_cast<uint8_t>(v - kRingCalTarget) : 0;
    }
    case REG_CAL_SENSE_TIP: {
        const uint8_t v = m_regs[REG_CAL_MANUAL_TIP];
        return v > kTipCalTarget ? static_cast<uint8_t>(v - kTipCalTarget) : 0;
    }
    default: return Peek(reg);
    }
}

uint32_t LineChip::Write(int reg, uint8_t value, uint64_t nowMs)
{
    uint32_t notice = NOTICE_NONE;
    switch (reg) {
    case REG_ID:
    case REG_HOOK_STATUS:
    case REG_BATTERY_SENSE:
    case REG_CAL_SENSE_RING:
    case REG_CAL_SENSE_TIP:
        break;  // read-only
    case REG_INT_STATUS_1:
    case REG_INT_STATUS_2:
    case REG_INT_STATUS_3:
        m_regs[static_cast<size_t>(reg)] &= static_cast<uint8_t>(~value);  // write 1 to clear
        break;
    case REG_LINEFEED: {
        const uint8_t before = Linefeed();
        m_regs[REG_LINEFEED] = value;
        // Only a change in the masked line feed bits counts, so rewriting the same mode gives no
        // notice. Each fresh entry into ringing restarts the cadence.
        if (Linefeed() != before) {
            notice |= NOTICE_LINEFEED;
            if (Linefeed() == LF_RINGING) m_ringStartMs = nowMs;
        }
        break;
    }
    case REG_DCDC_PWM_PERIOD:
        m_regs[REG_DCDC_PWM_PERIOD] = value;
        if (m_part == 3 && (value & DCDC_PWM_CAL)) m_dcdcBusyReads = DCDC_CAL_BUSY_READS;
        break;
    case REG_DCDC_SWITCH_DELAY:
        m_regs[REG_DCDC_SWITCH_DELAY] = value;
        if (value & DCDC_CALIBRATING) m_dcdcBusyReads = DCDC_CAL_BUSY_READS;
        break;
    case REG_CAL_CONTROL_1:
        m_regs[REG_CAL_CONTROL_1] = value;
        m_calBusyReads = value ? CAL_BUSY_READS : 0;
        break;
    case REG_OSC2_CONTROL:
        m_regs[REG_OSC2_CONTROL] = value;
        // Reported only when oscillator 2 is written to 0 while oscillator 1 already holds 0.
        if (value == 0 && m_regs[REG_OSC1_CONTROL] == 0) notice |= NOTICE_TONES_STOPPED;
        break;
    default:
        m_regs.at(static_cast<size_t>(reg)) = value;
        break;
    }
    return notice;
}

void LineChip::Raise(int statusReg, int enableReg, uint8_t bits)
{
    // Only enabled sources latch a pending interrupt.
    m_regs[static_cast<size_t>(statusReg)] |= bits & m_regs[static_cast<size_t>(enableReg)];
}

void LineChip::SetLoopClosed(bool closed)
{
    if (closed == m_loopClosed) return;
    m_loopClosed = closed;
    // Closing the loop while ringing counts as a ring trip. It raises ring-trip instead of loop
    // closure. With AUTO_RING_TRIP set, it also moves the line feed to forward active directly,
    // without any linefeed notice.
    if (closed && Ringing()) {
        m_ringTripped = true;
        Raise(REG_INT_STATUS_2, REG_INT_ENABLE_2, INT2_RING_TRIP);
        if (m_regs[REG_AUTO_MANUAL] & AUTO_RING_TRIP)
            m_regs[REG_LINEFEED] = LINEFEED_FORWARD_ACTIVE;
        return;
    }
    if (!closed) m_ringTripped = false;
    Raise(REG_INT_STATUS_2, REG_INT_ENABLE_2, INT2_LOOP_CLOSURE);
}

void LineChip::ToneStart(uint8_t code)
{
    m_regs[REG_DTMF_DECODE] = static_cast<uint8_t>(DTMF_VALID | (code & DTMF_CODE_MASK));
    Raise(REG_INT_STATUS_3, REG_INT_ENABLE_3, INT3_DTMF);
}

void LineChip::ToneEnd()
{
    m_regs[REG_DTMF_DECODE] &= static_cast<uint8_t>(~DTMF_VALID);
}

bool LineChip::IrqPending() const
{
    return (m_regs[REG_INT_STATUS_1] | m_regs[REG_INT_STATUS_2] | m_regs[REG_INT_STATUS_3]) != 0;
}

uint32_t LineChip::RingActiveMs() const
{
    return CountsToMs(static_cast<uint32_t>(m_regs[REG_RING_ACTIVE_HI] << 8 | m_regs[REG_RING_ACTIVE_LO]));
}

uint32_t LineChip::RingInactiveMs() const
{
    return CountsToMs(static_cast<uint32_t>(m_regs[REG_RING_INACTIVE_HI] << 8 | m_regs[REG_RING_INACTIVE_LO]));
}

// Without both timer bits set, or with either period at 0, the bell rings continuously. Example
// with 2000 ms on and 4000 ms off: 7000 ms after the start, 7000 % 6000 = 1000, which is below
// 2000, so the bell is on. At 3000 ms it is off.
bool LineChip::BellOn(uint64_t nowMs) const
{
    if (!Ringing()) return false;
    const bool timers = (m_regs[REG_RING_OSC_CONTROL] & RING_TIMERS_ON) == RING_TIMERS_ON;
    const uint64_t on = RingActiveMs();
    const uint64_t off = RingInactiveMs();
    if (!timers || on == 0 || off == 0) return true;
    const uint64_t elapsed = nowMs >= m_ringStartMs ? nowMs - m_ringStartMs : 0;
    return elapsed % (on + off) < on;
}

uint64_t LineChip::NextBellChangeMs(uint64_t nowMs) const
{
    constexpr uint64_t kNever = UINT64_MAX;
    if (!Ringing()) return kNever;
    const bool timers = (m_regs[REG_RING_OSC_CONTROL] & RING_TIMERS_ON) == RING_TIMERS_ON;
    const uint64_t on = RingActiveMs();
    const uint64_t off = RingInactiveMs();
    if (!timers || on == 0 || off == 0) return kNever;
    // A clock that is behind the ring start counts from the start. Example with 2000 on, 4000 off
    // and start 0: at 1500 the phase is 1500, so the next change comes at 2000. At 3000 it comes
    // at 3000 + 6000 - 3000 = 6000.
    const uint64_t start = std::max(nowMs, m_ringStartMs);
    const uint64_t phase = (start - m_ringStartMs) % (on + off);
    return start + (phase < on ? on - phase : on + off - phase);
}

}  // namespace qzsim
