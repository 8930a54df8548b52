// Expected driver traces of the line chip bring-up and the bridge helpers,
// written out from the register lists with literal numbers.
#pragma once

#include <string>
#include <vector>

#include "FakeGate.h"

namespace trace {

using Lines = std::vector<std::string>;

// Appends more after out in order, so the trace builders chain the bring-up steps in call order.
inline void Add(Lines& out, const Lines& more) { out.insert(out.end(), more.begin(), more.end()); }

// Direct writes use the default width of fake::Hex, while indirect writes pad to 4 digits. An
// indirect write of 0 therefore prints as 0000, which the failure rule "slic.iw 97=0000" matches.
inline std::string SlicW(int reg, unsigned value) { return "slic.w " + std::to_string(reg) + "=" + fake::Hex(value); }
inline std::string SlicIw(int reg, unsigned value)
{
    return "slic.iw " + std::to_string(reg) + "=" + fake::Hex(value, 4);
}
inline std::string SlicR(int reg) { return "slic.r " + std::to_string(reg); }
inline std::string UsbW(int reg, unsigned value) { return "usb.w " + std::to_string(reg) + "=" + fake::Hex(value); }
inline std::string UsbR(int reg) { return "usb.r " + std::to_string(reg); }
inline std::string Sleep(int ms) { return "sleep " + std::to_string(ms); }

// n copies of line, and none when n is 0.
inline Lines Repeat(const std::string& line, int n) { return Lines(static_cast<size_t>(n), line); }

// UsbSetGpio as the fake answers it: reads 18 and 19, then writes both.
inline Lines Gpio(unsigned levelsAfter, unsigned enablesAfter)
{
    return {UsbR(18), UsbR(19), UsbW(18, levelsAfter), UsbW(19, enablesAfter)};
}

// Entry i is the value that TableLoad writes to indirect register i; the table test checks it
// against g_indirectRegisterTable.
inline const unsigned kIndirectValues[43] = {
    0x55C2, 0x51E6, 0x4B85, 0x4937, 0x3333, 0x0202, 0x0202, 0x0198, 0x0198, 0x0611, 0x0202,
    0x00E5, 0x0A1C, 0x7B30, 0x0063, 0x0000, 0x7870, 0x007D, 0x0000, 0x0000, 0x7EF0, 0x0185,
    0x0000, 0x2000, 0x2000, 0x0000, 0x2000, 0x4000, 0x1000, 0x3600, 0x1000, 0x0200, 0x07C0,
    0x2600, 0x1B80, 0x8000, 0x0320, 0x008C, 0x0100, 0x0010, 0x0C00, 0x0C00, 0x1000};

inline Lines SlicSetup()
{
    // These 8 lines are the fixed length that the test's offset of 8 + 20 depends on.
    return {SlicW(67, 0x17), SlicW(34, 0x18), SlicW(74, 0x34), SlicW(48, 0x80),
            SlicW(49, 0x3E), SlicW(50, 0x00), SlicW(51, 0x7D), SlicW(8, 0x00)};
}

// Table entries 0..last (last included).
inline Lines TableLoad(int last = 42)
{
    Lines out;
    // last + 1 writes, so the default of 42 covers all 43 values.
    for (int i = 0; i <= last; ++i) out.push_back(SlicIw(i, kIndirectValues[i]));
    return out;
}

inline Lines ExtraIndirect()
{
    // The 8 writes beyond the table, ending with indirect 97 <- 0.
    return {SlicIw(43, 0x1000), SlicIw(99, 0x00DA),  SlicIw(100, 0x6B60), SlicIw(101, 0x0074),
            SlicIw(102, 0x79C0), SlicIw(103, 0x1120), SlicIw(104, 0x3BE0), SlicIw(97, 0x0000)};
}

// Steps 3 to 5 of the bring-up.
inline Lines Identify(bool oldRevision)
{
    Lines out{SlicR(0), SlicR(0), SlicW(66, 0x01)};
    if (oldRevision) out.push_back(SlicW(73, 0x04));
    return out;
}

inline Lines PowerUp(bool si3211, int batteryReads, int dcdcReads)
{
    // The two branches write 92 and 93 in opposite orders. The battery and converter read counts
    // are passed in, because the fake's answers decide how long each poll runs.
    Lines out{SlicR(0)};
    if (si3211)
        Add(out, {SlicW(92, 0x60), SlicW(93, 0x38)});
    else
        Add(out, {SlicW(93, 0x19), SlicW(92, 0xFF)});
    out.push_back(SlicW(14, 0x00));
    Add(out, Repeat(SlicR(82), batteryReads));
    out.push_back(si3211 ? SlicW(92, 0xE0) : SlicW(93, 0x99));
    Add(out, Repeat(SlicR(93), dcdcReads));
    return out;
}

inline Lines LeakTest() { return {SlicW(64, 0x00), SlicW(14, 0x10), Sleep(1000), SlicR(82)}; }

// Manual step: 31, 30, ... down to `lastValue`.
inline Lines ManualSteps(int gainReg, int senseReg, int lastValue)
{
    // Each step is a gain write, a 40 ms sleep and a sense read. lastValue 31 gives one step, 29
    // gives three (31, 30, 29), and anything above 31 gives none.
    Lines out;
    for (int v = 31; v >= lastValue; --v) Add(out, {SlicW(gainReg, static_cast<unsigned>(v)), Sleep(40), SlicR(senseReg)});
    return out;
}

inline Lines Calibrate(int autoReads = 1, int ringLast = 31, int tipLast = 31, int longReads = 1)
{
    // The defaults give one read of 96 in each wait and one manual step per register, as an
    // all-zero fake answers.
    Lines out{SlicW(21, 0), SlicW(22, 0), SlicW(23, 0), SlicW(64, 0), SlicW(97, 0x1E), SlicW(96, 0x47)};
    Add(out, Repeat(SlicR(96), autoReads));
    for (int r = 88; r <= 93; ++r) out.push_back(SlicIw(r, 0));
    Add(out, {SlicW(98, 0x10), SlicW(99, 0x10)});
    Add(out, ManualSteps(98, 88, ringLast));
    Add(out, ManualSteps(99, 89, tipLast));
    Add(out, {SlicW(64, 0x11), SlicW(64, 0x00), SlicW(23, 0x04), SlicW(97, 0x01), SlicW(96, 0x40)});
    Add(out, Repeat(SlicR(96), longReads));
    Add(out, {SlicW(21, 0xFF), SlicW(22, 0xFF), SlicW(23, 0xFF), SlicW(64, 0x11)});
    return out;
}

inline Lines Finish(int pcmSelect)
{
    // 13 lines in all; a nonzero pcmSelect writes 0x28 to register 1, and 0 writes 0x2A.
    return {SlicIw(97, 0),    SlicW(1, pcmSelect ? 0x28 : 0x2A), SlicW(2, 0),     SlicW(3, 0),
            SlicW(4, 0),      SlicW(5, 0),                       SlicW(8, 0),     SlicW(18, 0xFF),
            SlicW(19, 0xFF), SlicW(20, 0xFF),                    SlicW(21, 0x00), SlicW(22, 0x02),
            SlicW(23, 0x01)};
}

// The whole bring-up with every read answered 0.
inline Lines BringUpAllZero(int pcmSelect)
{
    Lines out = SlicSetup();
    Add(out, TableLoad());
    Add(out, ExtraIndirect());
    Add(out, Identify(true));
    // Reads of 0 never satisfy the battery poll, so it runs its full 11 reads, while the converter
    // wait ends on its first read; the power-up runs twice, around the leak test.
    Add(out, PowerUp(false, 11, 1));
    Add(out, LeakTest());
    Add(out, PowerUp(false, 11, 1));
    Add(out, Calibrate());
    Add(out, Finish(pcmSelect));
    return out;
}

}  // namespace trace
