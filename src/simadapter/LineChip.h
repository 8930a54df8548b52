// A ProSLIC-class line chip: direct and indirect registers, identity,
// calibrations and the DC-DC converter that settle after a few reads, the
// battery voltage, line feed and ringing with its programmed cadence, hook
// status, interrupts (write 1 to clear) and the DTMF decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "chips/LineChipRegisters.h"
#include "chips/UsbBridgeRegisters.h"

namespace qzsim {

class LineChip {
public:
    // What a write changed that the outside may want to report.
    enum Notice : uint32_t {
        NOTICE_NONE = 0,
        NOTICE_TONES_STOPPED = 1u << 0,
        NOTICE_LINEFEED = 1u << 1,
    };

    LineChip(uint8_t part, uint8_t revision);

    // Power-on state: what the chip holds after a reset, also when it lost
    // its configuration behind the program's back.
    void Reset();
    // The state a driver that runs the chip itself leaves it in: configured,
    // converter on, forward active, hook and DTMF interrupts enabled, the
    // ringing cadence programmed.
    void SetDriverConfigured();

    uint8_t Read(int reg);
    uint32_t Write(int reg, uint8_t value, uint64_t nowMs);
    void WriteIndirect(int reg, uint16_t value) { m_indirect.at(static_cast<size_t>(reg)) = value; }

    // Register contents without side effects.
    uint8_t Peek(int reg) const;
    uint16_t PeekIndirect(int reg) const { return m_indirect.at(static_cast<size_t>(reg)); }

    // The telephone's loop as the chip sees it.
    void SetLoopClosed(bool closed);
    bool LoopClosed() const { return m_loopClosed; }
    // A DTMF tone starts (decoder code 0 to 15) or ends.
    void ToneStart(uint8_t code);
    void ToneEnd();

    // Interrupt request: an enabled interrupt is pending.
    bool IrqPending() const;
    uint8_t Linefeed() const { return m_regs[slic::REG_LINEFEED] & slic::LINEFEED_MASK; }
    bool Ringing() const { return Linefeed() == slic::LF_RINGING; }
    // The bell sounds: ringing, and inside the active part of the cadence
    // when the ringing timers are enabled.
    bool BellOn(uint64_t nowMs) const;
    // When BellOn next changes by time alone (UINT64_MAX: it does not).
    uint64_t NextBellChangeMs(uint64_t nowMs) const;
    // Cadence in ms (0 = continuous).
    uint32_t RingActiveMs() const;
    uint32_t RingInactiveMs() const;
    bool Configured() const { return m_regs[slic::REG_AUDIO_LOOPBACK] != slic::LOOPBACK_RESET_VALUE; }

    // Manual calibration settles at these values of registers 98 (ring) and 99 (tip).
    static constexpr uint8_t kRingCalTarget = 28;
    static constexpr uint8_t kTipCalTarget = 27;

private:
    void Raise(int statusReg, int enableReg, uint8_t bits);

    uint8_t m_part;
    uint8_t m_revision;
    std::array<uint8_t, slic::DIRECT_COUNT> m_regs{};
    std::array<uint16_t, slic::INDIRECT_COUNT> m_indirect{};
    uint8_t m_battery = 0;
    int m_calBusyReads = 0;
    int m_dcdcBusyReads = 0;
    bool m_loopClosed = false;
    bool m_ringTripped = false;
    uint64_t m_ringStartMs = 0;
};

}  // namespace qzsim
