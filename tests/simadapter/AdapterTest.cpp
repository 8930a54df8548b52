// The simulated adapter's register-level model, driven through its call
// gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "simadapter/DisplayDecoder.h"
#include "SimTestDriver.h"

namespace qzsim::test {
namespace {

// ---- bad calls -------------------------------------------------------------

struct BadCall {
    // Label printed on failure to identify the row. code is the call code; arg and param are
    // passed through the gate with it.
    const char* what;
    int32_t code;
    intptr_t arg;
    intptr_t param;
};

// Every row must be refused with 0. Afterwards, line chip register 64 still reads 0 and no key was
// injected, so none of the refused calls wrote a register or injected a key.
TEST(SimAdapterRobustness, BadCallsAnswerZeroAndChangeNothing)
{
    SimTestDriver d;
    // Pointer-taking codes are refused for a null or too-small value. Register codes are refused
    // for an index out of range, or for a value wider than a byte (code 4) or a 16-bit word (code
    // 6).
    const BadCall rows[] = {
        {"unknown code", 99, 0, 0},
        {"negative code", -1, 0, 0},
        {"code 2 without block", qz::CODE_USB_TRANSFER, 0, 0},
        {"code 2 with a small value for a block", qz::CODE_USB_TRANSFER, 0, 20},
        {"code 3 without buffer", qz::CODE_SLIC_READ_REG, 0, 0},
        {"code 3 register out of range", qz::CODE_SLIC_READ_REG, 200, 0},
        {"code 3 negative register", qz::CODE_SLIC_READ_REG, -5, 0},
        {"code 4 register out of range", qz::CODE_SLIC_WRITE_REG, 300, 1},
        {"code 4 value wider than a byte", qz::CODE_SLIC_WRITE_REG, 64, 0x1FF},
        {"code 6 register out of range", qz::CODE_SLIC_WRITE_INDIRECT, 4000, 1},
        {"code 6 value wider than a word", qz::CODE_SLIC_WRITE_INDIRECT, 1, 0x10000},
        {"code 7 without buffer", qz::CODE_GET_PHONE_EVENT, 0, 0},
        {"code 0 without buffer", qz::CODE_QUERY_PRODUCT_ID, 0, 0},
        {"code 14 with a bad phase", qz::CODE_INJECT_KEY, 0x31, 7},
        {"code 20 without name", qz::CODE_SELECT_AUDIO_DEVICE, 0, 0},
        {"code 31 without block", qz::CODE_OPEN_MIXER, 0, 0},
    };
    for (const BadCall& row : rows)
        EXPECT_EQ(d.Call(row.code, row.arg, row.param), 0) << row.what;
    // Register 64 was the target of the too-wide write 0x1FF. Reading 0 shows that no truncated
    // byte, 0xFF, was stored.
    EXPECT_EQ(d.SlicRead(64), 0);
    EXPECT_EQ(d.adapter.GetStatus().injectedKeys, 0u);
}

// Each row breaks one field of an otherwise valid block for register 18. Bridge register 18
// staying 0 afterwards shows that no refused write reached the port.
TEST(SimAdapterRobustness, MalformedRequestBlocksAreRefused)
{
    SimTestDriver d;
    uint8_t byte = 0x55;
    struct Row {
        const char* what;
        uint8_t request, direction, marker;
        int reg;
        uint16_t count;
        uint32_t length;
        uint8_t* buffer;
    };
    // Direction 0 needs the right marker; 0 and 0x5A are both refused. Direction 1 is refused when
    // count and length differ, when both are zero, when the buffer is null, for request 5 or 7, or
    // for direction 2.
    const Row rows[] = {
        {"write without marker", 4, 0, 0, 18, 1, 1, &byte},
        {"write with another marker", 4, 0, 0x5A, 18, 1, 1, &byte},
        {"register out of range", 4, 1, 0, 256, 1, 1, &byte},
        {"count and length differ", 4, 1, 0, 18, 1, 2, &byte},
        {"no bytes", 4, 1, 0, 18, 0, 0, &byte},
        {"no buffer", 4, 1, 0, 18, 1, 1, nullptr},
        {"burst read", 5, 1, 0, 18, 1, 1, &byte},
        {"unknown request", 7, 1, 0, 18, 1, 1, &byte},
        {"unknown direction", 4, 2, 0, 18, 1, 1, &byte},
    };
    for (const Row& r : rows) {
        qz::UsbRequestBlock rq{};
        rq.request = r.request;
        rq.direction = r.direction;
        rq.marker = r.marker;
        // reg is 16 bits wide, so 256 survives the cast and exercises the register range check
        // rather than truncation.
        rq.reg = static_cast<uint16_t>(r.reg);
        rq.count = r.count;
        rq.length = r.length;
        rq.buffer = r.buffer;
        EXPECT_EQ(d.Call(qz::CODE_USB_TRANSFER, 0, reinterpret_cast<intptr_t>(&rq)), 0) << r.what;
    }
    EXPECT_EQ(d.adapter.BridgeReg(18), 0) << "no refused write reached the port";
}

// ---- bridge chip ------------------------------------------------------------

TEST(SimAdapterBridge, PortLevelsAndEnablesReadBack)
{
    SimTestDriver d(33564);  // phone adapter: pin 0x80 is the line chip's request
    // Enables pins 0x08 and 0x10 as outputs driven high. Register 19 then reads back exactly those
    // enables: 0x08 | 0x10 = 0x18.
    d.UsbSetGpio(0x08, true);
    d.UsbSetGpio(0x10, true);
    EXPECT_EQ(d.UsbRead(19), 0x18);
    // Outputs read their level; inputs read pulled-up, the request inactive.
    EXPECT_EQ(d.UsbRead(18) & 0x18, 0x18);
    EXPECT_EQ(d.UsbRead(18) & 0x80, 0x80);
    // Driving 0x08 low clears only its level bit in register 18; its enable in register 19 stays
    // set.
    d.UsbSetGpio(0x08, false);
    EXPECT_EQ(d.UsbRead(18) & 0x08, 0);
    EXPECT_EQ(d.UsbRead(19), 0x18);
}

TEST(SimAdapterBridge, PstnRingingIsActiveLowWithCadence)
{
    SimTestDriver d(50076);
    // Register 15 bit 0x20 reads high when idle and low during a ring burst. A write to register
    // 15 does not change what it reads.
    EXPECT_EQ(d.UsbRead(15) & 0x20, 0x20);
    d.UsbWrite(15, 0x00);  // the gateway writes it at start; the input is unchanged
    EXPECT_EQ(d.UsbRead(15) & 0x20, 0x20);
    d.adapter.SetPstnRinging(true);
    EXPECT_EQ(d.UsbRead(15) & 0x20, 0);
    // At 1500 ms the first burst is already over. By 5100 ms in total, the second burst has begun.
    d.Advance(1500);  // inside the 4 s pause of the PSTN cadence
    EXPECT_EQ(d.UsbRead(15) & 0x20, 0x20);
    d.Advance(3600);  // next burst
    EXPECT_EQ(d.UsbRead(15) & 0x20, 0);
    d.adapter.SetPstnRinging(false);
    EXPECT_EQ(d.UsbRead(15) & 0x20, 0x20);
}

TEST(SimAdapterBridge, PhoneAdapterHasNoPstnRinging)
{
    SimTestDriver d(33564);
    // Product 33564 ignores PSTN ringing, so register 15 keeps reading all ones.
    d.adapter.SetPstnRinging(true);
    EXPECT_EQ(d.UsbRead(15), 0xFF);
}

TEST(SimAdapterBridge, KeyReportIsTakenOnTheStrobe)
{
    SimTestDriver d(49948);
    // Registers 12 and 13 hold 0x05 and 0x00, which the report shows as 0x0005. Setting 0x18 in
    // register 14 takes nothing yet; clearing bit 0x08 afterwards takes the report.
    d.UsbWrite(12, 0x05);
    d.UsbWrite(13, 0x00);
    d.UsbWrite(14, d.UsbRead(14) | 0x18);
    EXPECT_EQ(d.adapter.GetStatus().keyReports, 0u) << "not before the strobe falls";
    d.UsbWrite(14, d.UsbRead(14) & ~0x08);
    const Status s = d.adapter.GetStatus();
    EXPECT_EQ(s.keyReports, 1u);
    EXPECT_EQ(s.lastKeyReport, 0x0005);
    EXPECT_TRUE(d.SawEvent("key report 0x0005"));
}

// ---- line chip ---------------------------------------------------------------

TEST(SimAdapterLineChip, IdentityFromConfiguration)
{
    struct Row { uint8_t part, revision, expected; };
    // Register 0 places part in the high nibble and revision in the low one: part 3, revision 2
    // gives 0x32, and part 1, revision 15 gives 0x1F.
    const Row rows[] = {{0, 3, 0x03}, {3, 2, 0x32}, {1, 15, 0x1F}};
    for (const Row& r : rows) {
        Config c = QuietConfig(33564);
        c.part = r.part;
        c.revision = r.revision;
        SimTestDriver d(c);
        EXPECT_EQ(d.SlicRead(0), r.expected);
        d.SlicWrite(0, 0xFF);  // read-only
        EXPECT_EQ(d.SlicRead(0), r.expected);
    }
}

TEST(SimAdapterLineChip, CalibrationsSettleAfterSomeReads)
{
    SimTestDriver d(33564);
    // Writing 0x47 starts the calibration; the loop counts reads until register 96 reads 0. The
    // cap of 1000 ends the loop for a register that never settles, and the bound checks then fail.
    d.SlicWrite(96, 0x47);
    int reads = 1;
    while (d.SlicRead(96) != 0 && reads < 1000) ++reads;
    EXPECT_GT(reads, 1);
    EXPECT_LT(reads, 10);

    // After 0x99, bit 0x80 of register 93 clears within the same bounds, leaving 0x99 & 0x7F =
    // 0x19.
    d.SlicWrite(93, 0x99);
    reads = 1;
    while ((d.SlicRead(93) & 0x80) && reads < 1000) ++reads;
    EXPECT_GT(reads, 1);
    EXPECT_LT(reads, 10);
    EXPECT_EQ(d.SlicRead(93), 0x19);
}

TEST(SimAdapterLineChip, ManualCalibrationSettlesOnItsStep)
{
    SimTestDriver d(33564);
    int ringStep = 0;
    // Steps each manual value down from 31 and stops at the first value whose result register
    // reads 0: register 98 pairs with 88, and 99 with 89. Matching the targets requires every
    // higher step to read nonzero.
    for (int v = 31; v >= 1; --v) {
        d.SlicWrite(98, static_cast<uint8_t>(v));
        if (d.SlicRead(88) == 0) { ringStep = v; break; }
    }
    int tipStep = 0;
    for (int v = 31; v >= 1; --v) {
        d.SlicWrite(99, static_cast<uint8_t>(v));
        if (d.SlicRead(89) == 0) { tipStep = v; break; }
    }
    EXPECT_EQ(ringStep, LineChip::kRingCalTarget);
    EXPECT_EQ(tipStep, LineChip::kTipCalTarget);
}

TEST(SimAdapterLineChip, BatteryRisesAfterPowerUpAndHoldsThroughLeakTest)
{
    SimTestDriver d(33564);
    // Register 82 stays below 0xC0 until register 14 is written with 0, then climbs over several
    // reads. After writing 64 and 14 = 0x10 and one simulated second, it must still read at least
    // 4.
    EXPECT_LT(d.SlicRead(82), 0xC0) << "converter off at reset";
    d.SlicWrite(14, 0);
    int reads = 1;
    while (d.SlicRead(82) < 0xC0 && reads < 11) ++reads;
    EXPECT_GT(reads, 1) << "the voltage takes a few samples";
    EXPECT_LT(reads, 11) << "within the 11 reads the program allows";
    d.SlicWrite(64, 0);
    d.SlicWrite(14, 0x10);
    d.Advance(1000);
    EXPECT_GE(d.SlicRead(82), 4);
}

TEST(SimAdapterLineChip, InterruptsAreClearedByWritingThemBack)
{
    SimTestDriver d(33564);
    // With interrupts armed, a lift latches bit 0x02 in register 19 and raises the request, while
    // register 68 bit 0x01 shows the handset off hook.
    d.ArmInterrupts();
    EXPECT_FALSE(d.IrqRequested());
    d.adapter.Lift();
    EXPECT_TRUE(d.IrqRequested());
    const uint8_t r19 = d.SlicRead(19);
    EXPECT_EQ(r19 & 0x02, 0x02);
    EXPECT_EQ(d.SlicRead(68) & 0x01, 0x01);
    d.SlicWrite(19, 0x00);  // writing 0 clears nothing
    EXPECT_TRUE(d.IrqRequested());
    // Writing back the value read clears exactly the latched bits. That is why the write of 0
    // above left the request raised.
    d.SlicWrite(19, r19);
    EXPECT_FALSE(d.IrqRequested());
    // Hanging up latches a new interrupt and clears the hook bit in register 68.
    d.adapter.HangUp();
    EXPECT_TRUE(d.IrqRequested());
    EXPECT_EQ(d.SlicRead(68) & 0x01, 0);
}

TEST(SimAdapterLineChip, DisabledInterruptsDoNotLatch)
{
    SimTestDriver d(33564);  // enables are 0 after reset
    // Without ArmInterrupts, a lift latches nothing in register 19 and raises no request, yet the
    // live hook bit in register 68 still changes.
    d.adapter.Lift();
    EXPECT_FALSE(d.IrqRequested());
    EXPECT_EQ(d.SlicRead(19), 0);
    EXPECT_EQ(d.SlicRead(68) & 0x01, 0x01) << "the hook status still shows it";
}

TEST(SimAdapterLineChip, DialledKeysGiveDecoderCodesAtAPace)
{
    struct Row { char key; uint8_t code; };
    // Digits 1 to 9 map to themselves, 0 to 10, '*' to 11 and '#' to 12. Register 24 reads 0x10 |
    // code while the tone lasts, so '5' reads 0x15.
    const Row rows[] = {{'1', 1}, {'5', 5}, {'9', 9}, {'0', 10}, {'*', 11}, {'#', 12}};
    for (const Row& r : rows) {
        SimTestDriver d(33564);
        d.ArmInterrupts();
        d.adapter.Lift();
        // Clears the lift's latched interrupt, so the request checked after Dial comes from the
        // key alone.
        d.SlicWrite(19, d.SlicRead(19));
        ASSERT_TRUE(d.adapter.Dial(std::string(1, r.key)));
        EXPECT_TRUE(d.IrqRequested()) << r.key;
        EXPECT_EQ(d.SlicRead(20) & 0x01, 0x01) << r.key;
        EXPECT_EQ(d.SlicRead(24), 0x10 | r.code) << r.key;
        // Clears the key's latched bit 0x01 in register 20 by writing it back, then waits past the
        // tone.
        d.SlicWrite(20, 0x01);
        d.Advance(300);
        EXPECT_EQ(d.SlicRead(24) & 0x10, 0) << "valid only while the tone lasts";
    }
}

TEST(SimAdapterLineChip, DialSpacesTheKeys)
{
    SimTestDriver d(33564);
    d.ArmInterrupts();
    d.adapter.Lift();
    d.SlicWrite(19, 0xFF);
    // "42" presents 4 at once (0x14). The 2 is not heard within 50 ms but is by 300 ms, reading
    // 0x12. Dial returns false for "1x".
    ASSERT_TRUE(d.adapter.Dial("42"));
    EXPECT_EQ(d.SlicRead(24), 0x14);
    d.SlicWrite(20, 0xFF);
    d.Advance(50);
    EXPECT_FALSE(d.IrqRequested()) << "the second key is not yet dialled";
    d.Advance(250);
    EXPECT_TRUE(d.IrqRequested());
    EXPECT_EQ(d.SlicRead(24), 0x12);
    EXPECT_FALSE(d.adapter.Dial("1x"));
}

TEST(SimAdapterLineChip, KeysOnHookAreNotHeard)
{
    SimTestDriver d(33564);
    d.ArmInterrupts();
    // Keys dialled while on hook raise no interrupt and are logged as not sent.
    d.adapter.Dial("5");
    EXPECT_FALSE(d.IrqRequested());
    EXPECT_TRUE(d.SawEvent("not sent: handset on hook"));
}

TEST(SimAdapterLineChip, RingsWithTheProgrammedCadence)
{
    SimTestDriver d(33564);
    d.ArmInterrupts();
    // Registers 48 and 49, then 50 and 51, hold the on and off times low byte first: 0x3E80 =
    // 16000 and 0x7D00 = 32000. Writing 34 and then 64 = 0x44 starts ringing.
    d.SlicWrite(48, 0x80); d.SlicWrite(49, 0x3E);  // 16000 counts = 2.0 s
    d.SlicWrite(50, 0x00); d.SlicWrite(51, 0x7D);  // 32000 counts = 4.0 s
    d.SlicWrite(34, 0x18);
    d.SlicWrite(64, 0x44);
    struct Row { uint64_t atMs; bool bell; };
    // The checkpoints straddle each edge by 100 ms: on at 1900, off at 2100, still off at 5900, on
    // again at 6100.
    const Row rows[] = {{0, true}, {1900, true}, {2100, false}, {5900, false}, {6100, true}};
    uint64_t elapsed = 0;
    for (const Row& r : rows) {
        d.Advance(r.atMs - elapsed);
        elapsed = r.atMs;
        EXPECT_EQ(d.adapter.GetStatus().bell, r.bell) << r.atMs << " ms";
    }
    // Writing 34 = 0 and line feed 0x11 stops the bell. The log then holds two ons and two offs,
    // one pair per burst.
    d.SlicWrite(34, 0);
    d.SlicWrite(64, 0x11);
    EXPECT_FALSE(d.adapter.GetStatus().bell);
    auto events = d.Events();
    int on = 0, off = 0;
    for (const auto& e : events) {
        on += e.find("bell on") != std::string::npos;
        off += e.find("bell off") != std::string::npos;
    }
    EXPECT_EQ(on, 2);
    EXPECT_EQ(off, 2);
}

TEST(SimAdapterLineChip, LiftingWhileRingingTripsTheRing)
{
    SimTestDriver d(33564);
    d.ArmInterrupts();
    // Register 67 = 0x17 followed by line feed 0x44 rings at once. A lift latches bit 0x01 in
    // register 19 and drops the line feed's low three bits to 1.
    d.SlicWrite(67, 0x17);
    d.SlicWrite(64, 0x44);
    EXPECT_TRUE(d.adapter.GetStatus().bell);
    d.adapter.Lift();
    EXPECT_EQ(d.SlicRead(19) & 0x01, 0x01);
    EXPECT_EQ(d.SlicRead(64) & 0x07, 1) << "the line feed leaves ringing by itself";
    EXPECT_FALSE(d.adapter.GetStatus().bell);
}

TEST(SimAdapterLineChip, ChipResetLosesTheConfiguration)
{
    SimTestDriver d(33564);
    d.ArmInterrupts();
    // Indirect register 20 is set through code 6. After ResetChip, register 8 reads 2, registers
    // 64 and 22 read 0, and the indirect value reads 0.
    d.Call(qz::CODE_SLIC_WRITE_INDIRECT, 20, 0x7EF0);
    EXPECT_EQ(d.adapter.SlicIndirect(20), 0x7EF0);
    d.adapter.ResetChip();
    EXPECT_EQ(d.SlicRead(8), 2);
    EXPECT_EQ(d.SlicRead(64), 0);
    EXPECT_EQ(d.SlicRead(22), 0);
    EXPECT_EQ(d.adapter.SlicIndirect(20), 0);
    EXPECT_TRUE(d.SawEvent("line chip reset"));
}

TEST(SimAdapterLineChip, ToneStopIsReported)
{
    SimTestDriver d(33564);
    // Writing 0 to both tone registers, 32 and 33, logs that tones stopped.
    d.SlicWrite(32, 0);
    d.SlicWrite(33, 0);
    EXPECT_TRUE(d.SawEvent("tones stopped"));
}

// ---- adapters without a line chip of their own ------------------------------

TEST(SimAdapterProducts, DriverRunsTheLineChipWhereTheProgramDoesNot)
{
    // 33565 and 45585 are started by their driver, not by the program: at
    // power-on (and after a chip reset) they are as the driver leaves them.
    struct Row { int32_t product; uint8_t linefeed; uint8_t levels; uint8_t enables; uint8_t hookIrq; };
    // Per product, the power-on line feed, register 22, and the bridge enables and levels.
    // Products marked 0x11 start with register 22 = 3; 33564, 50076 and 49759 start at 0. After
    // ResetChip the line feed returns to the same value.
    const Row rows[] = {{1, 0x11, 0, 0, 3},          {33360, 0x11, 0, 0, 3},
                        {45584, 0x11, 0, 0, 3},      {61968, 0x11, 0, 0, 3},
                        {49808, 0x11, 0, 0, 3},      {33565, 0x11, 0x18, 0x58, 3},
                        {45585, 0x11, 0x3F, 0x3F, 3}, {33564, 0x00, 0, 0, 0},
                        {50076, 0x00, 0, 0, 0},      {49759, 0x00, 0, 0, 0}};
    for (const Row& r : rows) {
        SimTestDriver d(r.product);
        EXPECT_EQ(d.SlicRead(64), r.linefeed) << r.product;
        EXPECT_EQ(d.SlicRead(22), r.hookIrq) << r.product;
        EXPECT_EQ(d.adapter.BridgeReg(19), r.enables) << r.product;
        EXPECT_EQ(d.adapter.BridgeReg(18), r.levels) << r.product;
        d.adapter.ResetChip();
        EXPECT_EQ(d.SlicRead(64), r.linefeed) << r.product << " after a chip reset";
    }
}

TEST(SimAdapterProducts, DriverStartedPhoneRingsWithACadenceAndInterrupts)
{
    // Product 33565 rings with no on and off times written and is silent at 2.5 s. After ringing
    // stops, a lift pulls bridge pin 0x80 low without ArmInterrupts.
    SimTestDriver d(33565);
    d.SlicWrite(34, 0x18);
    d.SlicWrite(64, 0x44);
    EXPECT_TRUE(d.adapter.GetStatus().bell);
    d.Advance(2500);
    EXPECT_FALSE(d.adapter.GetStatus().bell) << "2 s on, 4 s off";
    d.SlicWrite(64, 0x11);
    d.adapter.Lift();
    EXPECT_EQ(d.UsbRead(18) & 0x80, 0) << "the lift raises the interrupt request";
}

TEST(SimAdapterProducts, PciReportsHookAndDigitsAsEvents)
{
    // Product 1 reports through code 7 instead: an empty queue returns 0 and leaves event at -5.
    SimTestDriver d(1);
    int32_t event = -5;
    EXPECT_EQ(d.Call(qz::CODE_GET_PHONE_EVENT, 0, reinterpret_cast<intptr_t>(&event)), 0);
    EXPECT_EQ(event, -5);
    d.adapter.Lift();
    d.adapter.Dial("0#");
    d.Advance(1000);
    d.adapter.HangUp();
    // Lift, '0', '#' and hang-up queue 257, 10, 12 and 256. Each is taken by one call returning 1,
    // after which the queue is empty.
    const int32_t expected[] = {257, 10, 12, 256};
    for (int32_t want : expected) {
        ASSERT_EQ(d.Call(qz::CODE_GET_PHONE_EVENT, 0, reinterpret_cast<intptr_t>(&event)), 1);
        EXPECT_EQ(event, want);
    }
    EXPECT_EQ(d.Call(qz::CODE_GET_PHONE_EVENT, 0, reinterpret_cast<intptr_t>(&event)), 0);
    EXPECT_EQ(d.SlicRead(68) & 1, 0);
}

TEST(SimAdapterProducts, ProductIdAndPresence)
{
    // Code 0 stores the product ID and returns 1 while plugged. After Unplug it returns 0,
    // transfers fail, and line chip reads give 0.
    SimTestDriver d(62032);
    int32_t id = 0;
    EXPECT_EQ(d.Call(qz::CODE_QUERY_PRODUCT_ID, 0, reinterpret_cast<intptr_t>(&id)), 1);
    EXPECT_EQ(id, 62032);
    d.adapter.Unplug();
    id = 0;
    EXPECT_EQ(d.Call(qz::CODE_QUERY_PRODUCT_ID, 0, reinterpret_cast<intptr_t>(&id)), 0);
    EXPECT_EQ(d.UsbWrite(18, 1), 0) << "no transfer reaches an unplugged adapter";
    EXPECT_EQ(d.SlicRead(64), 0);
}

TEST(SimAdapterProducts, SoundDeviceAndMixerNames)
{
    struct Row { int32_t product; const char* name; int32_t found; };
    // Code 20 returns 1 only for a name the product accepts: 33564 also matches the shorter "USB",
    // while 50076 rejects the name that 33564 accepts.
    const Row rows[] = {
        {50076, "Personal Callport-USB by", 1}, {49808, "Personal Callport-USB by", 1},
        {50076, "USB Internet Phone By", 0},    {33564, "USB Internet Phone By", 1},
        {33564, "Personal Callport-USB by", 0}, {33564, "USB", 1},
        {1, "PCI Internet Phone", 1},           {33564, "Speakers", 0},
    };
    for (const Row& r : rows) {
        SimTestDriver d(r.product);
        EXPECT_EQ(d.Call(qz::CODE_SELECT_AUDIO_DEVICE, 0, reinterpret_cast<intptr_t>(r.name)), r.found)
            << r.product << " " << r.name;
    }
    SimTestDriver d(50076);
    qz::MixerBlock block{};
    std::strcpy(block.name, "USB");
    // For 50076, the mixer codes answer nonzero for a named block; close and forward take no
    // block.
    EXPECT_NE(d.Call(qz::CODE_OPEN_MIXER, 0, reinterpret_cast<intptr_t>(&block)), 0);
    EXPECT_NE(d.Call(qz::CODE_CLOSE_MIXER), 0);
    EXPECT_NE(d.Call(qz::CODE_FORWARD_MIXER_CHANGE, 1, 2), 0);
}

TEST(SimAdapterProducts, InjectedKeysAreRecorded)
{
    SimTestDriver d;
    // Phase 0 then 1 is one press and one release of the same key, so the injected count rises
    // once. -120 as a byte is 256 - 120 = 136 = 0x88.
    EXPECT_EQ(d.Call(qz::CODE_INJECT_KEY, -120, 0), 1);
    EXPECT_EQ(d.Call(qz::CODE_INJECT_KEY, -120, 1), 1);
    const Status s = d.adapter.GetStatus();
    EXPECT_EQ(s.injectedKeys, 1u);
    EXPECT_EQ(s.lastInjectedKey, 0x88);
    const auto events = d.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_NE(events[events.size() - 2].find("injected key 0x88 press"), std::string::npos);
    EXPECT_NE(events.back().find("injected key 0x88 release"), std::string::npos);
}

// ---- gateway -------------------------------------------------------------------

TEST(SimAdapterGateway, LineModeSwitchesTheTelephoneAndTheLine)
{
    SimTestDriver d(50076);
    d.ArmInterrupts();
    // Prepare, switch off, then line mode 1 keeps the telephone on the line chip. A lift raises an
    // interrupt while bit 0x10 of register 18 stays clear.
    EXPECT_EQ(d.Call(qz::CODE_PCP_PREPARE), 1);
    EXPECT_EQ(d.Call(qz::CODE_SWITCH_OFF), 1);
    EXPECT_EQ(d.Call(qz::CODE_PCP_SET_LINE_MODE, 1), 1);
    d.adapter.Lift();
    EXPECT_TRUE(d.IrqRequested()) << "on VoIP the line chip sees the hook";
    EXPECT_EQ(d.UsbRead(18) & 0x10, 0) << "PSTN line idle";
    d.SlicWrite(19, 0xFF);

    // Mode 0 moves the telephone to the line: the earlier lift now sets 0x10 and the chip's hook
    // bit reads 0. Hang-up clears 0x10, a busy line sets it again, and mode 5 is refused.
    EXPECT_EQ(d.Call(qz::CODE_PCP_SET_LINE_MODE, 0), 1);
    EXPECT_EQ(d.UsbRead(18) & 0x10, 0x10) << "lifted on the PSTN line: line in use";
    EXPECT_EQ(d.SlicRead(68) & 1, 0) << "the relay took the telephone from the line chip";
    d.adapter.HangUp();
    EXPECT_EQ(d.UsbRead(18) & 0x10, 0);
    d.adapter.SetPstnLineBusy(true);
    EXPECT_EQ(d.UsbRead(18) & 0x10, 0x10) << "another set uses the line";
    EXPECT_EQ(d.Call(qz::CODE_PCP_SET_LINE_MODE, 5), 0);
    EXPECT_TRUE(d.SawEvent("line mode PSTN"));
}

TEST(SimAdapterGateway, PstnRingingRingsTheTelephoneOnThePstnSide)
{
    SimTestDriver d(50076);
    d.Call(qz::CODE_PCP_SET_LINE_MODE, 0);
    // In mode 0 external ringing rings the bell. Mode 1 silences it, but the PSTN call keeps
    // ringing through a lift there. Back in mode 0, a lift answers and marks the line busy.
    d.adapter.SetPstnRinging(true);
    EXPECT_TRUE(d.adapter.GetStatus().bell);
    d.Call(qz::CODE_PCP_SET_LINE_MODE, 1);
    EXPECT_FALSE(d.adapter.GetStatus().bell);
    EXPECT_TRUE(d.adapter.GetStatus().pstnRinging) << "lifting on the VoIP side answers nothing";
    d.adapter.Lift();
    EXPECT_TRUE(d.adapter.GetStatus().pstnRinging);
    d.adapter.HangUp();

    d.Call(qz::CODE_PCP_SET_LINE_MODE, 0);
    d.adapter.Lift();
    const Status s = d.adapter.GetStatus();
    EXPECT_FALSE(s.pstnRinging) << "answered on the PSTN line";
    EXPECT_FALSE(s.bell);
    EXPECT_TRUE(s.pstnLineBusy);
}

TEST(SimAdapterGateway, SwitchCodesOnlyOnGateways)
{
    SimTestDriver phone(33564);
    // The switch and line-mode codes return 0 on 33564. On 49809, switch-on returns 1 and sets
    // switchState to 1.
    EXPECT_EQ(phone.Call(qz::CODE_SWITCH_ON), 0);
    EXPECT_EQ(phone.Call(qz::CODE_PCP_SET_LINE_MODE, 1), 0);
    SimTestDriver basic(49809);
    EXPECT_EQ(basic.Call(qz::CODE_SWITCH_ON), 1);
    EXPECT_EQ(basic.adapter.GetStatus().switchState, 1);
}

// ---- handsets --------------------------------------------------------------------

TEST(SimAdapterKeypad, ColumnsAnswerTheDrivenRow)
{
    struct Row { const char* key; uint8_t rowPattern; uint8_t columns; };
    // Each key answers one row pattern, with one of five pins low, by clearing its column bit in
    // the low nibble of register 192. For example, "5" is row 0x1D and column 0x0D; other rows
    // read 0x0F.
    const Row rows[] = {
        {"1", 0x1E, 0x0E}, {"func1", 0x1E, 0x07}, {"5", 0x1D, 0x0D}, {"enter", 0x1D, 0x07},
        {"9", 0x17, 0x0B}, {"back", 0x17, 0x07}, {"star", 0x0F, 0x0E}, {"0", 0x0F, 0x0D},
        {"hash", 0x0F, 0x0B}, {"func2", 0x0F, 0x07},
    };
    const uint8_t patterns[] = {0x1E, 0x1D, 0x17, 0x0F};
    for (const Row& r : rows) {
        SimTestDriver d(45584);
        // Enables all five row pins as outputs, so writes to register 18 drive them.
        for (uint8_t pin : {0x01, 0x02, 0x04, 0x08, 0x10}) d.UsbSetGpio(pin, true);
        ASSERT_TRUE(d.adapter.PressKey(r.key));
        for (uint8_t p : patterns) {
            d.UsbWrite(18, p);
            const uint8_t want = p == r.rowPattern ? r.columns : 0x0F;
            EXPECT_EQ(d.UsbRead(192) & 0x0F, want) << r.key << " row " << int(p);
        }
        // Reading from event 0 returns the whole log. The key must be logged once, although four
        // rows were scanned.
        std::vector<std::string> events;
        d.adapter.ReadEvents(0, &events);
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [&](const std::string& e) {
                                    return e.ends_with(std::string("keypad key ") + r.key + " read");
                                }),
                  1)
            << r.key << ": the scan that saw it is shown once";
        // After 200 ms the press has ended, so the same row reads no column.
        d.Advance(200);
        d.UsbWrite(18, r.rowPattern);
        EXPECT_EQ(d.UsbRead(192) & 0x0F, 0x0F) << r.key << " released";
    }
}

TEST(SimAdapterKeypad, RingerPinIsTheBell)
{
    SimTestDriver d(45584);
    // Pin 0x20 high is bell off and low is bell on.
    d.UsbSetGpio(0x20, true);
    EXPECT_FALSE(d.adapter.GetStatus().bell);
    d.UsbSetGpio(0x20, false);
    EXPECT_TRUE(d.adapter.GetStatus().bell);
    EXPECT_TRUE(d.SawEvent("bell on"));
}

// The display line values of one frame, as the program clocks them.
std::vector<uint8_t> Frame(uint32_t bits, int count)
{
    // Most significant bit first, two writes per bit, 0x15 then 0x1D, differing only in 0x08, with
    // 0x20 added for a 1. For example, bits 0b101 with count 3 give 0x35, 0x3D, 0x15, 0x1D, 0x35,
    // 0x3D.
    std::vector<uint8_t> v;
    for (int i = count - 1; i >= 0; --i) {
        const uint8_t data = ((bits >> i) & 1) ? 0x20 : 0;
        v.push_back(0x15 | data);
        v.push_back(0x1D | data);
    }
    return v;
}

void SendCommand(SimTestDriver& d, uint16_t command)
{
    // 0x3D before and 0x3F after bracket the frame. The frame has 12 bits: a leading 1 (0x800) and
    // the low 9 bits of the command, so 0x52 is sent as 0x852.
    d.UsbWrite(10, 0x3D);
    for (uint8_t v : Frame(0x800u | (command & 0x1FFu), 12)) d.UsbWrite(10, v);
    d.UsbWrite(10, 0x3F);
}

void Refresh(SimTestDriver& d, const int digits[14], int mark)
{
    // A 9-bit header 0x140, then 14 segment bytes, each digit converted by SegmentsOf with 0x10
    // added at the mark. That makes 2 × (9 + 14 × 8) = 242 writes, sent as one burst.
    std::vector<uint8_t> buf = Frame(0x140, 9);
    for (int p = 0; p < 14; ++p) {
        uint8_t seg = DisplayDecoder::SegmentsOf(digits[p]);
        if (p == mark) seg |= 0x10;
        const auto bits = Frame(seg, 8);
        buf.insert(buf.end(), bits.begin(), bits.end());
    }
    ASSERT_EQ(buf.size(), 242u);
    d.UsbWrite(10, 0x3D);
    // ASSERT in a void helper only returns from the helper; the calling test continues.
    ASSERT_EQ(d.UsbBurst(10, buf), 1);
    d.UsbWrite(10, 0x3F);
}

TEST(SimAdapterDisplay, DetectionSeesTheDisplayOnlyWhereFitted)
{
    for (int32_t product : {61968, 45584}) {
        SimTestDriver d(product);
        // Each probe must read back its bit. After writing 0, only 61968 reads 0x28 with both bits
        // set.
        const uint8_t probes[] = {0x57, 0x5D, 0x75};
        const uint8_t bits[] = {0x02, 0x08, 0x20};
        for (int i = 0; i < 3; ++i) {
            d.UsbWrite(10, probes[i]);
            EXPECT_TRUE(d.UsbRead(10) & bits[i]);
        }
        d.UsbWrite(10, 0x00);
        const bool present = (d.UsbRead(10) & 0x28) == 0x28;
        EXPECT_EQ(present, product == 61968) << product;
    }
}

TEST(SimAdapterDisplay, FramesDecodeIntoDigitsAndMark)
{
    SimTestDriver d(61968);
    const int blank[14] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    // Commands 2, 6 and 0x52 after a blank refresh turn the display on. Code 10 shows as a space,
    // so the text is 14 spaces.
    Refresh(d, blank, 5);
    SendCommand(d, 2);
    SendCommand(d, 6);
    SendCommand(d, 0x52);
    Status s = d.adapter.GetStatus();
    EXPECT_TRUE(s.displayOn);
    EXPECT_EQ(s.displayText, std::string(14, ' '));
    EXPECT_EQ(s.markPos, 5);

    const int digits[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200, 3, 10};
    // Code 10 and the out-of-range 200 both show as spaces, giving "0123456789  3 ", and the mark
    // moves to 13.
    Refresh(d, digits, 13);
    s = d.adapter.GetStatus();
    EXPECT_EQ(s.displayText, "0123456789  3 ");
    EXPECT_EQ(s.markPos, 13);
    EXPECT_TRUE(d.SawEvent("display on \"0123456789  3 \" mark 13"));

    // Commands 0 then 4 turn the display off.
    SendCommand(d, 0);
    SendCommand(d, 4);
    EXPECT_FALSE(d.adapter.GetStatus().displayOn);
}

TEST(SimAdapterDisplay, BuzzerDetectionAndSounding)
{
    SimTestDriver d(61968);
    // On 61968, after 0x55, writing 3 to register 26 reads back bit 0x02. Pitch value 18 in
    // register 24 and 9 in register 26 sound the buzzer at 2467 Hz; 1 stops it. 33360 leaves 0x02
    // clear.
    d.UsbWrite(10, 0x55);
    d.UsbWrite(26, 3);
    EXPECT_TRUE(d.UsbRead(26) & 0x02);
    d.UsbWrite(24, 18);
    d.UsbWrite(26, 9);
    EXPECT_TRUE(d.adapter.GetStatus().bell);
    EXPECT_TRUE(d.SawEvent("buzzer pitch 2467 Hz"));
    d.UsbWrite(26, 1);
    EXPECT_FALSE(d.adapter.GetStatus().bell);

    SimTestDriver none(33360);
    none.UsbWrite(26, 3);
    EXPECT_EQ(none.UsbRead(26) & 0x02, 0);
}

// ---- plugging and the window -------------------------------------------------------

struct Posted {
    // The message code, and the lParam, which carries the product ID for arrival and removal.
    uint32_t message;
    intptr_t lParam;
};
struct RecordingSink {
    // Passes this as the context, so the object must not be copied or moved while the sink is
    // registered.
    QzWindowSink sink{this, &RecordingSink::Post};
    std::vector<Posted> posts;
    static void Post(void* self, uint32_t message, uintptr_t, intptr_t lParam)
    {
        static_cast<RecordingSink*>(self)->posts.push_back({message, lParam});
    }
};

TEST(SimAdapterPlug, RegisterAnswersPresenceAndPostsArrivalAndRemoval)
{
    SimTestDriver d(50076);
    RecordingSink rec;
    // Registration returns 0 while an adapter is present. Unplug then Plug posts removal with
    // 50076 and arrival with 33564.
    EXPECT_EQ(d.Call(qz::CODE_REGISTER_WINDOW, reinterpret_cast<intptr_t>(&rec.sink)), 0);
    d.adapter.Unplug();
    d.adapter.Plug(33564);
    ASSERT_EQ(rec.posts.size(), 2u);
    EXPECT_EQ(rec.posts[0].message, qz::MSG_DEVICE_REMOVAL);
    EXPECT_EQ(rec.posts[0].lParam, 50076);
    EXPECT_EQ(rec.posts[1].message, qz::MSG_DEVICE_ARRIVAL);
    EXPECT_EQ(rec.posts[1].lParam, 33564);
    int32_t id = 0;
    d.Call(qz::CODE_QUERY_PRODUCT_ID, 0, reinterpret_cast<intptr_t>(&id));
    EXPECT_EQ(id, 33564);

    // Once unregistered, nothing is posted. Registering with no adapter returns nonzero.
    EXPECT_EQ(d.Call(qz::CODE_UNREGISTER_WINDOW), 1);
    d.adapter.Unplug();
    EXPECT_EQ(rec.posts.size(), 2u) << "nothing posted after unregistering";
    EXPECT_NE(d.Call(qz::CODE_REGISTER_WINDOW, reinterpret_cast<intptr_t>(&rec.sink)), 0)
        << "no adapter at registration: wait for the arrival";
}

TEST(SimAdapterPlug, StartsUnpluggedWhenConfiguredAbsent)
{
    Config c = QuietConfig(50076);
    // With present false the adapter starts unplugged. Plug(0) brings up the configured product
    // and posts one arrival carrying 50076.
    c.present = false;
    SimTestDriver d(c);
    RecordingSink rec;
    EXPECT_NE(d.Call(qz::CODE_REGISTER_WINDOW, reinterpret_cast<intptr_t>(&rec.sink)), 0);
    d.adapter.Plug(0);
    ASSERT_EQ(rec.posts.size(), 1u);
    EXPECT_EQ(rec.posts[0].message, qz::MSG_DEVICE_ARRIVAL);
    EXPECT_EQ(rec.posts[0].lParam, 50076);
}

// ---- faults and configuration --------------------------------------------------------

TEST(SimAdapterFaults, FailPercentFailsThatShareOfTransfers)
{
    struct Row { uint32_t percent; int minFails; int maxFails; };
    // Failure share over 1000 writes: 0% gives none, 100% gives all, and 30% must land between 200
    // and 400 to allow for randomness.
    const Row rows[] = {{0, 0, 0}, {100, 1000, 1000}, {30, 200, 400}};
    for (const Row& r : rows) {
        SimTestDriver d;
        d.adapter.SetFailPercent(r.percent);
        int fails = 0;
        for (int i = 0; i < 1000; ++i) fails += d.UsbWrite(41, 0x20) == 0;
        EXPECT_GE(fails, r.minFails) << r.percent;
        EXPECT_LE(fails, r.maxFails) << r.percent;
    }
}

TEST(SimAdapterFaults, FailedReadStoresNothing)
{
    SimTestDriver d(33564);
    d.adapter.SetFailPercent(100);
    // A failed read returns 0 and leaves the sentinel 0xAB in the caller's byte.
    uint8_t b = 0xAB;
    EXPECT_EQ(d.Call(qz::CODE_SLIC_READ_REG, 0, reinterpret_cast<intptr_t>(&b)), 0);
    EXPECT_EQ(b, 0xAB);
}

TEST(SimAdapterFaults, TransferTakesTheConfiguredTime)
{
    struct Spent {
        uint64_t us = 0;
        // Adds up the delays the adapter asks its sleeper for. At transferUs = 1000, three
        // transfers add 3000.
        static void Sleep(void* self, uint32_t us) { static_cast<Spent*>(self)->us += us; }
    } spent;
    Config c = QuietConfig(50076);
    c.transferUs = 1000;
    SimTestDriver d(c);
    d.adapter.SetSleeper(&Spent::Sleep, &spent);
    d.SlicRead(8);
    d.SlicRead(64);
    d.UsbRead(18);
    EXPECT_EQ(spent.us, 3000u) << "a quiet poll: three transfers of 1 ms";
    d.Call(qz::CODE_SELECT_AUDIO_DEVICE, 0, reinterpret_cast<intptr_t>("USB"));
    EXPECT_EQ(spent.us, 3000u) << "no bus traffic for a name look-up";
}

TEST(SimAdapterConfig, EnvironmentSetsTheAdapter)
{
    // Every field is taken from its variable, and QZSIM_ABSENT=1 clears present. In the second
    // round, a non-number product, 250 percent, a negative part and "yes" each fall back to the
    // default; all six variables are then removed.
    setenv("QZSIM_PRODUCT", "61968", 1);
    setenv("QZSIM_TRANSFER_US", "250", 1);
    setenv("QZSIM_FAIL_PERCENT", "12", 1);
    setenv("QZSIM_PART", "3", 1);
    setenv("QZSIM_REVISION", "2", 1);
    setenv("QZSIM_ABSENT", "1", 1);
    Config c = Config::FromEnvironment();
    EXPECT_EQ(c.product, 61968);
    EXPECT_EQ(c.transferUs, 250u);
    EXPECT_EQ(c.failPercent, 12u);
    EXPECT_EQ(c.part, 3);
    EXPECT_EQ(c.revision, 2);
    EXPECT_FALSE(c.present);

    // Nonsense keeps the defaults.
    setenv("QZSIM_PRODUCT", "gateway", 1);
    setenv("QZSIM_FAIL_PERCENT", "250", 1);
    setenv("QZSIM_PART", "-1", 1);
    setenv("QZSIM_ABSENT", "yes", 1);
    c = Config::FromEnvironment();
    EXPECT_EQ(c.product, kDefaultProduct);
    EXPECT_EQ(c.failPercent, 0u);
    EXPECT_EQ(c.part, 0);
    EXPECT_TRUE(c.present);
    for (const char* v : {"QZSIM_PRODUCT", "QZSIM_TRANSFER_US", "QZSIM_FAIL_PERCENT", "QZSIM_PART",
                          "QZSIM_REVISION", "QZSIM_ABSENT"})
        unsetenv(v);
}

// ---- text commands ----------------------------------------------------------------------

TEST(SimAdapterCommands, CommandsDriveTheModel)
{
    SimTestDriver d(50076);
    struct Row { const char* line; bool ok; };
    const Row rows[] = {
        {"lift", true}, {"dial 12#", true}, {"dial 12x", false}, {"dial", false},
        {"key 5", true}, {"key nine", false}, {"pstn-ring on", true}, {"pstn-ring maybe", false},
        {"pstn-line busy", true}, {"pstn-line", false}, {"reset-chip", true}, {"fail 10", true},
        {"fail 101", false}, {"plug 0x831C", true}, {"plug zero", false}, {"unplug", true},
        {"unplug now", false}, {"plug", true}, {"hangup", true}, {"lift twice please", false},
        {"", false}, {"rm -rf /", false},
    };
    for (const Row& r : rows) {
        // ok starts as the opposite of the expected value, so a command that never sets it fails.
        // A reply starts with "error:" exactly when ok is false.
        bool ok = !r.ok;
        const std::string reply = d.adapter.Command(r.line, &ok);
        EXPECT_EQ(ok, r.ok) << r.line << " -> " << reply;
        EXPECT_EQ(reply.rfind("error:", 0) == 0, !r.ok) << r.line;
    }
    // The bare "plug" after "unplug" restores the product last plugged, 0x831C = 33564, not the
    // configured 50076.
    EXPECT_EQ(d.adapter.GetStatus().product, 33564);
}

TEST(SimAdapterCommands, StatusHasOneLineEach)
{
    SimTestDriver d(61968);
    d.adapter.Lift();
    bool ok = false;
    // After Lift the hook reads off. Nothing else has been set, so there is no line mode, no PSTN
    // activity, and the display is off.
    const std::string s = d.adapter.Command("status", &ok);
    EXPECT_TRUE(ok);
    for (const char* line : {"hook: off", "bell: off", "line mode: not set", "pstn ringing: off",
                             "pstn line: idle", "display: off \""})
        EXPECT_NE(s.find(line), std::string::npos) << line << " in\n" << s;
}

}  // namespace
}  // namespace qzsim::test

namespace qzsim::test {
namespace {

// A window that unregisters itself when the adapter goes: the call from
// inside the post must not lock up.
struct UnregisteringSink {
    // Points back at the adapter, so the post handler can call the gate from inside a post.
    Adapter* adapter = nullptr;
    int posts = 0;
    QzWindowSink sink{this, &UnregisteringSink::Post};
    // Counts the post, then unregisters through the gate while the adapter is still posting.
    static void Post(void* self, uint32_t, uintptr_t, intptr_t)
    {
        auto* me = static_cast<UnregisteringSink*>(self);
        ++me->posts;
        me->adapter->Call(qz::CODE_UNREGISTER_WINDOW, 0, 0);
    }
};

TEST(SimAdapterPlug, WindowMayUnregisterFromInsideItsPost)
{
    SimTestDriver d(50076);
    UnregisteringSink s;
    s.adapter = &d.adapter;
    d.Call(qz::CODE_REGISTER_WINDOW, reinterpret_cast<intptr_t>(&s.sink));
    // Plugging while already plugged posts a removal and then an arrival. Unregistering during the
    // removal stops the arrival, so exactly one post is seen.
    d.adapter.Plug(33564);  // removal and arrival in one go
    EXPECT_EQ(s.posts, 1) << "the removal only; the window was gone for the arrival";
}

}  // namespace
}  // namespace qzsim::test
