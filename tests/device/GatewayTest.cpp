// The gateway models: start-up order, line mode kept across Initialize, the
// gateway's own interrupt poll, the basic gateway.
#include <map>

#include "DeviceFixture.h"
#include "device/models/Qz200NPcp.h"

namespace {

using trace::Lines;
using trace::SlicR;
using trace::SlicW;
using trace::UsbR;
using trace::UsbW;

// Builds the exact call trace expected from CQz200NPcp::Initialize, in this order: pin and bridge
// writes, pcp preparation, switching the line off, the line mode, the bridge start writes, one
// bring-up, a write to SLIC register 22, a read-modify-write of register 10, and a low-then-high
// step on pin 0x08. Only the "pcp mode" line depends on lineMode. reg10After is the write-back the
// caller expects for the value it queued, so both start-up tests can share the helper.
Lines GatewayStart(int lineMode, unsigned reg10After)
{
    Lines out = {UsbW(18, 0x08), UsbW(19, 0x08), UsbW(15, 0x00), "pcp prepare", "switch off",
                 "pcp mode " + std::to_string(lineMode), UsbW(0, 0x40), UsbW(41, 0x20), UsbW(0, 0x41)};
    trace::Add(out, trace::BringUpAllZero(1));
    trace::Add(out, {SlicW(22, 0x03), SlicR(10), SlicW(10, reg10After)});
    trace::Add(out, trace::Gpio(0x00, 0x08));  // pin 0x08 low ...
    trace::Add(out, trace::Gpio(0x08, 0x08));  // ... and high again
    return out;
}

// One start-up case: the value the fake returns for SLIC register 10 and the value Initialize must
// write back. The three rows agree with the low three bits being replaced by 101 and the rest
// kept. For example, 0xA2 & 0xF8 = 0xA0 and 0xA0 | 0x05 = 0xA5, while 0xFF gives 0xFD.
struct StartRow {
    const char* name;
    std::vector<uint8_t> reg10;
    unsigned reg10After;
};

const StartRow kStartRows[] = {
    {"register 10 reads 0x00", {0x00}, 0x05},
    {"register 10 reads 0xFF", {0xFF}, 0xFD},
    {"register 10 reads 0xA2", {0xA2}, 0xA5},
};

class GatewayStartUp : public DeviceTest, public ::testing::WithParamInterface<StartRow> {};
KR_PRINT_ROW(StartRow)

TEST_P(GatewayStartUp, Order)
{
    const StartRow& row = GetParam();
    gate.SetSlic(10, row.reg10);
    CQz200NPcp gateway;
    // The constructor defaults are checked first because the expected trace below takes line mode
    // 1 and the switch state from them.
    EXPECT_EQ(gateway.m_nPcmSelect, 1);
    EXPECT_EQ(gateway.m_nLineMode, 1);
    EXPECT_EQ(gateway.m_nState, 0);
    EXPECT_EQ(gateway.Initialize(), 1);
    EXPECT_EQ(TraceText(), Join(GatewayStart(1, row.reg10After)));
}

INSTANTIATE_TEST_SUITE_P(Rows, GatewayStartUp, ::testing::ValuesIn(kStartRows), RowName());

// SetLineMode(0) must be stored, so that a later Initialize, such as after power resumption, sends
// "pcp mode 0" again instead of the constructor's 1.
TEST_F(DeviceTest, GatewayKeepsTheLineModeAcrossInitialize)
{
    CQz200NPcp gateway;
    EXPECT_EQ(gateway.SetLineMode(0), 1);
    EXPECT_EQ(gateway.m_nLineMode, 0);
    // Drops the "pcp mode 0" line that SetLineMode itself produced, so only Initialize's traffic
    // is compared.
    gate.ClearTrace();
    gateway.Initialize();  // power resumption
    EXPECT_EQ(TraceText(), Join(GatewayStart(0, 0x05)));

    // Through the base class too.
    CPhoneDevice& device = gateway;
    device.SetLineMode(1);
    EXPECT_EQ(gateway.m_nLineMode, 1);
}

TEST_F(DeviceTest, GatewayInitializeReportsADriverThatAnswersNothing)
{
    // Under this failure setting, Initialize must report 0, and IsLineChipUp must agree with it
    // instead of claiming a working chip.
    gate.FailWhen("");
    CQz200NPcp gateway;
    EXPECT_EQ(gateway.Initialize(), 0);
    EXPECT_EQ(gateway.IsLineChipUp(), 0);
}

TEST_F(DeviceTest, ATemporaryGatewayStopsTheBellWithoutOtherTraffic)
{
    {
        CQz200NPcp gateway;
        gateway.Ring(0);
    }
    EXPECT_EQ(TraceText(), Join({SlicW(34, 0x00), SlicW(64, 0x11)}));
}

// One poll case: the values queued per SLIC register, the reads of bridge register 18, an optional
// failing trace prefix, and the expected result, event and exact trace.
struct GatewayPollRow {
    const char* name;
    std::map<int, std::vector<uint8_t>> slic;
    std::vector<uint8_t> usb18;
    const char* fail;
    int result;
    int32_t event;
    Lines trace;
    int failTimes = 0;  // `fail` fails this many times, then succeeds; 0 = always
};

// The start of every poll that sees an interrupt request: bridge register 18, then SLIC status
// registers 19 and 20, both read before anything is written back.
const Lines kIrq = {UsbR(18), SlicR(19), SlicR(20)};
Lines Irq(Lines more)
{
    Lines out = kIrq;
    trace::Add(out, more);
    return out;
}

// Register 18 reading 0x80 ends the poll after one read, while 0x00 and 0x7F go on, so bit 7 high
// means no request. Status values go back to 19 and 20 before hook register 68 or DTMF register 24
// is read, with no ring stop or pause. A failing write-back or read is made three times in all; if
// the write-back of 20 keeps failing, 68 is never read. Event 256 is on hook and 257 off hook.
// DTMF 0x1A gives 0 and 0x1C gives 12; bit 4 clear gives no event.
const GatewayPollRow kGatewayPolls[] = {
    {"no interrupt request", {}, {0x80}, "", 0, -1, {UsbR(18)}},
    {"bridge read fails", {}, {0x00}, "usb.r 18", 0, -1, {UsbR(18)}},
    {"off hook at once, no ring stop, no pause", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "", 1, 257,
     Irq({SlicW(19, 0x01), SlicW(20, 0x00), SlicR(68)})},
    {"on hook", {{19, {0x02}}, {68, {0x00}}}, {0x7F}, "", 1, 256, Irq({SlicW(19, 0x02), SlicW(20, 0x00), SlicR(68)})},
    {"DTMF read after the write-back", {{20, {0x01}}, {24, {0x1A}}}, {0x00}, "", 1, 0,
     Irq({SlicW(19, 0x00), SlicW(20, 0x01), SlicR(24)})},
    {"DTMF hash", {{20, {0x01}}, {24, {0x1C}}}, {0x00}, "", 1, 12, Irq({SlicW(19, 0x00), SlicW(20, 0x01), SlicR(24)})},
    {"DTMF bit 4 clear", {{20, {0x01}}, {24, {0x0C}}}, {0x00}, "", 0, -1,
     Irq({SlicW(19, 0x00), SlicW(20, 0x01), SlicR(24)})},
    {"write-back fails every time", {{19, {0x01}}}, {0x00}, "slic.w 20=", 0, -1,
     Irq({SlicW(19, 0x01), SlicW(20, 0x00), SlicW(20, 0x00), SlicW(20, 0x00)})},
    {"write-back of 20 fails once after 19 was cleared: the lift is kept", {{19, {0x01}}, {68, {0x01}}}, {0x00},
     "slic.w 20=", 1, 257, Irq({SlicW(19, 0x01), SlicW(20, 0x00), SlicW(20, 0x00), SlicR(68)}), 1},
    {"nothing pending", {}, {0x00}, "", 0, -1, Irq({SlicW(19, 0x00), SlicW(20, 0x00)})},
    // The interrupt is cleared before the event register is read, so a
    // failed read of it is tried again within the poll.
    {"hook read fails once: the lift is still seen", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "slic.r 68", 1, 257,
     Irq({SlicW(19, 0x01), SlicW(20, 0x00), SlicR(68), SlicR(68)}), 1},
    {"hook read fails twice: the lift is still seen", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "slic.r 68", 1, 257,
     Irq({SlicW(19, 0x01), SlicW(20, 0x00), SlicR(68), SlicR(68), SlicR(68)}), 2},
    {"hook read fails every time: no event rather than a hang-up", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "slic.r 68",
     0, -1, Irq({SlicW(19, 0x01), SlicW(20, 0x00), SlicR(68), SlicR(68), SlicR(68)})},
    {"DTMF read fails once: the digit is still seen", {{20, {0x01}}, {24, {0x15}}}, {0x00}, "slic.r 24", 1, 5,
     Irq({SlicW(19, 0x00), SlicW(20, 0x01), SlicR(24), SlicR(24)}), 1},
    {"DTMF read fails every time: no event", {{20, {0x01}}, {24, {0x15}}}, {0x00}, "slic.r 24", 0, -1,
     Irq({SlicW(19, 0x00), SlicW(20, 0x01), SlicR(24), SlicR(24), SlicR(24)})},
    {"status read fails once: tried before anything is cleared", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "slic.r 19", 1,
     257, {UsbR(18), SlicR(19), SlicR(19), SlicR(20), SlicW(19, 0x01), SlicW(20, 0x00), SlicR(68)}, 1},
    {"status read fails every time: nothing is cleared", {{20, {0x01}}}, {0x00}, "slic.r 20", 0, -1,
     {UsbR(18), SlicR(19), SlicR(20), SlicR(20), SlicR(20)}},
};

class GatewayPoll : public DeviceTest, public ::testing::WithParamInterface<GatewayPollRow> {};
KR_PRINT_ROW(GatewayPollRow)

TEST_P(GatewayPoll, TraceAndEvent)
{
    const GatewayPollRow& row = GetParam();
    // Each map entry queues the successive values the fake returns for that SLIC register.
    for (const auto& [reg, values] : row.slic) gate.SetSlic(static_cast<uint8_t>(reg), values);
    gate.SetUsb(18, row.usb18);
    // A positive failTimes makes the prefix fail only that many times; otherwise a non-empty
    // prefix fails on every matching call.
    if (*row.fail && row.failTimes > 0)
        gate.FailTimes(row.fail, row.failTimes);
    else if (*row.fail)
        gate.FailWhen(row.fail);
    CQz200NPcp gateway;
    EXPECT_EQ(gateway.PollEvent(), row.result);
    // Event names are compared so that a mismatch prints readable events rather than bare numbers.
    EXPECT_STREQ(PhoneEventName(gateway.m_nEvent), PhoneEventName(row.event));
    EXPECT_EQ(TraceText(), Join(row.trace));
}

INSTANTIATE_TEST_SUITE_P(Rows, GatewayPoll, ::testing::ValuesIn(kGatewayPolls), RowName());

// GetKey with event 12 gives KEY_HASH and publishes it: tone-stop writes to 32 and 33, 0x0C and
// 0x00 to bridge registers 12 and 13, then a strobe on register 14. Its writes 0x18 and 0x00 are
// what reads of 0 give under the strobe rule shown by the key-report rows in PhoneModelTest.
TEST_F(DeviceTest, GatewayKeyCarriesTheKeyReport)
{
    CQz200NPcp gateway;
    gateway.m_nEvent = 12;
    EXPECT_EQ(gateway.GetKey(), KEY_HASH);
    EXPECT_EQ(TraceText(), Join({SlicW(32, 0), SlicW(33, 0), UsbW(12, 0x0C), UsbW(13, 0x00), UsbR(14), UsbW(14, 0x18),
                                 UsbR(14), UsbW(14, 0x00)}));
}

// A basic-gateway case: the m_bNoGpio flag handed to the constructor and the exact Initialize
// trace it must produce.
struct BasicRow {
    const char* name;
    int noGpio;
    Lines trace;
};

// With GPIO, Initialize also drives pin 0x20. From the start levels set below, register 18 becomes
// 0xFF & ~0x20 = 0xDF and register 19 becomes 0x00 | 0x20 = 0x20. Both rows end by switching the
// line off.
const BasicRow kBasicRows[] = {
    {"without GPIO", 1, {UsbW(0, 0x00), UsbW(0, 0x01), "switch off"}},
    {"with GPIO", 0, {UsbW(0, 0x00), UsbW(0, 0x01), UsbR(18), UsbR(19), UsbW(18, 0xDF), UsbW(19, 0x20), "switch off"}},
};

class BasicGateway : public DeviceTest, public ::testing::WithParamInterface<BasicRow> {};
KR_PRINT_ROW(BasicRow)

TEST_P(BasicGateway, InitializeAndDefaults)
{
    const BasicRow& row = GetParam();
    // Fixed start levels for registers 18 and 19; the GPIO row's written values are derived from
    // them.
    gate.SetUsb(18, {0xFF});
    gate.SetUsb(19, {0x00});
    CQz200NPcpBasic gateway(row.noGpio);
    EXPECT_EQ(gateway.m_bNoGpio, row.noGpio);
    EXPECT_EQ(gateway.Initialize(), 1);
    EXPECT_EQ(TraceText(), Join(row.trace));

    gate.ClearTrace();
    // After Initialize, the basic gateway answers fixed defaults: no monitor thread, no event, no
    // key, ringing refused, and off hook. SetLineMode is the one call that still reaches the
    // driver, as the single "pcp mode 1" line shows.
    EXPECT_EQ(gateway.NeedsMonitorThread(), 0);
    EXPECT_EQ(gateway.PollEvent(), 0);
    EXPECT_EQ(gateway.GetKey(), 0);
    EXPECT_EQ(gateway.Ring(1), 0);
    EXPECT_EQ(gateway.IsOffHook(), 1);
    EXPECT_EQ(gateway.SetLineMode(1), 1);
    EXPECT_EQ(TraceText(), Join({"pcp mode 1"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, BasicGateway, ::testing::ValuesIn(kBasicRows), RowName());

}  // namespace
