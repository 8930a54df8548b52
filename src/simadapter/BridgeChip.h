// The adapter's USB bridge chip: its registers, the port pins and what hangs
// off them on each product (PSTN interface, line-chip interrupt request,
// keypad matrix, ringer, display line, buzzer), and the key report.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "chips/Products.h"
#include "chips/UsbBridgeRegisters.h"
#include "simadapter/DisplayDecoder.h"
#include "simadapter/KeypadMatrix.h"

namespace qzsim {

// Levels that reach the bridge's inputs from outside it.
struct BridgeInputs {
    bool pstnInUse = false;    // gateways: the PSTN line is in use
    bool slicIrq = false;      // the line chip requests an interrupt
    bool pstnRinging = false;  // the PSTN line's ringing signal, now
};

// Not locked: the adapter's mutex guards it.
class BridgeChip {
public:
    using LogFn = std::function<void(const std::string&)>;

    explicit BridgeChip(LogFn log) : m_log(std::move(log)) {}

    // Power-on state of the chip on an adapter of `family`; the key report
    // counts go on.
    void Reset(products::Family family);

    uint8_t Read(int reg, const BridgeInputs& inputs);
    void Write(int reg, uint8_t value);
    // Without side effects (also what the driver set it to at start).
    uint8_t Peek(int reg) const { return m_regs[static_cast<size_t>(reg)]; }
    void Set(int reg, uint8_t value) { m_regs[static_cast<size_t>(reg)] = value; }

    bool DisplayFitted() const { return m_family == products::Family::DISPLAY_HANDSET; }
    // The keypad handsets' ringer: an output, driven low.
    bool RingerOn() const;
    bool BuzzerSounding() const;

    KeypadMatrix& Keypad() { return m_keypad; }
    const KeypadMatrix& Keypad() const { return m_keypad; }
    const DisplayDecoder& Display() const { return m_display; }
    uint16_t LastKeyReport() const { return m_lastKeyReport; }
    uint32_t KeyReports() const { return m_keyReports; }

private:
    LogFn m_log;
    products::Family m_family = products::Family::UNKNOWN;
    std::array<uint8_t, usb::REG_COUNT> m_regs{};
    DisplayDecoder m_display;
    std::string m_lastDisplay;
    KeypadMatrix m_keypad;
    uint16_t m_lastKeyReport = 0;
    uint32_t m_keyReports = 0;
};

}  // namespace qzsim
