// The phone models with a line chip and the PCI model: interrupt polls, key
// translation, key report, ringing; the common interface parts.
#include <functional>
#include <map>
#include <memory>

#include "DeviceFixture.h"
#include "device/models/Qz100Phone.h"
#include "device/models/Qz200Handset.h"
#include "device/models/Qz200NPhone.h"
#include "device/models/Qz200Phone.h"

namespace {

using trace::Lines;
using trace::SlicR;
using trace::SlicW;
using trace::UsbR;
using trace::UsbW;

// ---- CQz200Phone::PollEvent ------------------------------------------------

const Lines kQuiet = {SlicR(8), SlicR(64), UsbR(18)};
// The start of every CQz200Phone poll: SLIC registers 8 and 64 for the lost-configuration check,
// then bridge register 18 for an interrupt request. Quiet appends what follows.
Lines Quiet(Lines more)
{
    Lines out = kQuiet;
    trace::Add(out, more);
    return out;
}

// One poll case for CQz200Phone. A GetKey on the same object follows, and its trace is checked
// separately.
struct PollRow {
    const char* name;
    std::map<int, std::vector<uint8_t>> slic;  // on top of 8 = 0, 64 = 0x11
    std::vector<uint8_t> usb18;
    const char* fail;  // trace prefix that fails, or ""
    int result;
    int32_t event;
    uint8_t key;
    Lines pollTrace;
    Lines keyTrace;  // CQz200Phone::GetKey
    int failTimes = 0;  // `fail` fails this many times, then succeeds; 0 = always
};

// The tone-stop writes to 32 and 33. The rows show GetKey making one of them, plus a second one
// for hook events.
const Lines kToneStop = {SlicW(32, 0), SlicW(33, 0)};
Lines ToneStops(int n)
{
    Lines out;
    for (int i = 0; i < n; ++i) trace::Add(out, kToneStop);
    return out;
}

// Poll trace for a DTMF interrupt: status 19, status 20 and DTMF register 24 are all read before
// the status is written back, the reverse of the gateway's order. status3 is the value written
// back to 20.
Lines Dtmf(uint8_t status3 = 0x01)
{
    return Quiet({SlicR(19), SlicR(20), SlicR(24), SlicW(19, 0x00), SlicW(20, status3)});
}

// Hook interrupts first stop ringing as Ring(0) does (34 = 0x00, 64 = 0x11), write back the
// status, wait 50 ms and read 68. With 19 and 20 both set, only the hook event comes out. DTMF
// gives the low nibble, with 0x1A as 0, 0x1B as 11, 0x1C as 12, and 0x1D as event 13 without a
// key; bit 4 clear gives no event. A failed transfer is made three times in all, and if the
// write-back of 19 keeps failing, 20 is never written.
const PollRow kPollRows[] = {
    {"no interrupt request 0x80", {}, {0x80}, "", 0, -1, 0, kQuiet, ToneStops(1)},
    {"no interrupt request 0xFF", {}, {0xFF}, "", 0, -1, 0, kQuiet, ToneStops(1)},
    {"bridge read fails", {}, {0x00}, "usb.r 18", 0, -1, 0, kQuiet, ToneStops(1)},
    {"interrupt without a source", {}, {0x00}, "", 0, -1, 0,
     Quiet({SlicR(19), SlicR(20), SlicW(19, 0), SlicW(20, 0)}), ToneStops(1)},
    {"off hook", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "", 1, 257, 0x8E,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x01), SlicW(20, 0x00),
            trace::Sleep(50), SlicR(68)}),
     ToneStops(2)},
    {"on hook by ring trip", {{19, {0x02}}, {68, {0x00}}}, {0x00}, "", 1, 256, 0x8F,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x02), SlicW(20, 0x00),
            trace::Sleep(50), SlicR(68)}),
     ToneStops(2)},
    {"hook and digit together: only the hook", {{19, {0x01}}, {20, {0x01}}, {68, {0x00}}}, {0x00}, "", 1, 256, 0x8F,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x01), SlicW(20, 0x01),
            trace::Sleep(50), SlicR(68)}),
     ToneStops(2)},
    {"DTMF 0x1A is digit 0", {{20, {0x01}}, {24, {0x1A}}}, {0x00}, "", 1, 0, 0x30, Dtmf(), ToneStops(1)},
    {"DTMF 0x15 is digit 5", {{20, {0x01}}, {24, {0x15}}}, {0x00}, "", 1, 5, 0x35, Dtmf(), ToneStops(1)},
    {"DTMF 0x11 is digit 1", {{20, {0x01}}, {24, {0x11}}}, {0x7F}, "", 1, 1, 0x31, Dtmf(), ToneStops(1)},
    {"DTMF 0x1B is star", {{20, {0x01}}, {24, {0x1B}}}, {0x00}, "", 1, 11, 0x6A, Dtmf(), ToneStops(1)},
    {"DTMF 0x1C is hash", {{20, {0x01}}, {24, {0x1C}}}, {0x00}, "", 1, 12, 0x88, Dtmf(), ToneStops(1)},
    {"DTMF 0x1D has no key", {{20, {0x01}}, {24, {0x1D}}}, {0x00}, "", 1, 13, 0, Dtmf(), ToneStops(1)},
    {"DTMF bit 4 clear: no event, status written back", {{20, {0x01}}, {24, {0x0A}}}, {0x00}, "", 0, -1, 0, Dtmf(),
     ToneStops(1)},
    {"write-back of 19 fails every time", {{19, {0x01}}}, {0x00}, "slic.w 19=", 0, -1, 0,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x01), SlicW(19, 0x01),
            SlicW(19, 0x01)}),
     ToneStops(1)},
    {"write-back of 20 fails every time", {{20, {0x01}}, {24, {0x15}}}, {0x00}, "slic.w 20=", 0, -1, 0,
     Quiet({SlicR(19), SlicR(20), SlicR(24), SlicW(19, 0x00), SlicW(20, 0x01), SlicW(20, 0x01), SlicW(20, 0x01)}),
     ToneStops(1)},
    {"write-back of 20 fails once after 19 was cleared: the lift is kept", {{19, {0x01}}, {68, {0x01}}}, {0x00},
     "slic.w 20=", 1, 257, 0x8E,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x01), SlicW(20, 0x00),
            SlicW(20, 0x00), trace::Sleep(50), SlicR(68)}),
     ToneStops(2), 1},
    {"register 8 reads 2 once: no recovery", {{8, {2, 0}}}, {0x80}, "", 0, -1, 0,
     {SlicR(8), SlicR(64), trace::Sleep(50), SlicR(8), SlicR(64), UsbR(18)}, ToneStops(1)},
    // A failed transfer of an event register is tried again within the poll.
    {"hook read fails twice: the lift is still seen", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "slic.r 68", 1, 257, 0x8E,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x01), SlicW(20, 0x00),
            trace::Sleep(50), SlicR(68), SlicR(68), SlicR(68)}),
     ToneStops(2), 2},
    {"hook read fails every time: no event rather than a hang-up", {{19, {0x01}}, {68, {0x01}}}, {0x00}, "slic.r 68",
     0, -1, 0,
     Quiet({SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x01), SlicW(20, 0x00),
            trace::Sleep(50), SlicR(68), SlicR(68), SlicR(68)}),
     ToneStops(1)},
    {"DTMF read fails once: the digit is still seen", {{20, {0x01}}, {24, {0x15}}}, {0x00}, "slic.r 24", 1, 5, 0x35,
     Quiet({SlicR(19), SlicR(20), SlicR(24), SlicR(24), SlicW(19, 0x00), SlicW(20, 0x01)}), ToneStops(1), 1},
    {"DTMF read fails every time: the interrupt stays pending", {{20, {0x01}}, {24, {0x15}}}, {0x00}, "slic.r 24", 0,
     -1, 0, Quiet({SlicR(19), SlicR(20), SlicR(24), SlicR(24), SlicR(24)}), ToneStops(1)},
    {"status read fails once: tried again", {{19, {0x02}}, {68, {0x00}}}, {0x00}, "slic.r 19", 1, 256, 0x8F,
     Quiet({SlicR(19), SlicR(19), SlicR(20), SlicW(34, 0x00), SlicW(64, 0x11), SlicW(19, 0x02), SlicW(20, 0x00),
            trace::Sleep(50), SlicR(68)}),
     ToneStops(2), 1},
    {"status read fails every time: nothing is written back", {{19, {0x02}}}, {0x00}, "slic.r 19", 0, -1, 0,
     Quiet({SlicR(19), SlicR(19), SlicR(19)}), ToneStops(1)},
    // A failed read of register 8 or 64 is no sign of a reset chip.
    {"recovery reads fail: no bring-up", {}, {0x80}, "slic.r 64", 0, -1, 0, kQuiet, ToneStops(1)},
};

class Qz200PhonePoll : public DeviceTest, public ::testing::WithParamInterface<PollRow> {};
KR_PRINT_ROW(PollRow)

TEST_P(Qz200PhonePoll, TraceEventAndKey)
{
    const PollRow& row = GetParam();
    // A baseline that the lost-configuration check accepts, 8 = 0x00 and 64 = 0x11; rows may queue
    // other values on top.
    gate.SetSlic(8, {0x00});
    gate.SetSlic(64, {0x11});
    for (const auto& [reg, values] : row.slic) gate.SetSlic(static_cast<uint8_t>(reg), values);
    gate.SetUsb(18, row.usb18);
    if (*row.fail && row.failTimes > 0)
        gate.FailTimes(row.fail, row.failTimes);
    else if (*row.fail)
        gate.FailWhen(row.fail);

    CQz200Phone phone(0);
    EXPECT_EQ(phone.PollEvent(), row.result);
    EXPECT_EQ(PhoneEventName(phone.m_nEvent), std::string(PhoneEventName(row.event)));
    EXPECT_EQ(TraceText(), Join(row.pollTrace));

    // GetKey is traced on its own so that its tone stops are not mixed into the poll trace.
    gate.ClearTrace();
    EXPECT_STREQ(KeyName(phone.GetKey()), KeyName(row.key));
    EXPECT_EQ(TraceText(), Join(row.keyTrace));
}

INSTANTIATE_TEST_SUITE_P(Rows, Qz200PhonePoll, ::testing::ValuesIn(kPollRows), RowName());

// ---- recovery when the chip lost its configuration -------------------------

struct RecoveryRow {
    // A class whose poll must react to lost configuration; bringsUp says whether a full Initialize
    // follows.
    const char* name;
    std::function<std::unique_ptr<CQz200Phone>()> make;
    bool bringsUp;
};

const RecoveryRow kRecoveryRows[] = {
    {"normal class brings the chip up again", [] { return std::make_unique<CQz200Phone>(1); }, true},
    {"revised class brings the chip up again", [] { return std::make_unique<CQz200NPhone>(0); }, true},
    {"no-init class only waits", [] { return std::unique_ptr<CQz200Phone>(new CQz200PhoneNoInit()); }, false},
};

class Qz200PhoneRecovery : public DeviceTest, public ::testing::WithParamInterface<RecoveryRow> {};
KR_PRINT_ROW(RecoveryRow)

TEST_P(Qz200PhoneRecovery, Register8ReadsTwoInBothSamples)
{
    // Register 8 reading 0x02 in both samples, taken 50 ms apart, counts as lost configuration.
    // Two cycles check that it is handled again on the next poll and not just once. In both cases
    // the interrupt register is read after the recovery.
    const RecoveryRow& row = GetParam();
    gate.SetSlic(8, {0x02});
    gate.SetSlic(64, {0x11});
    gate.SetUsb(18, {0x80});
    auto phone = row.make();

    for (int cycle = 0; cycle < 2; ++cycle) {
        gate.ClearTrace();
        EXPECT_EQ(phone->PollEvent(), 0);
        const Lines lines = gate.Trace();
        const Lines head = {SlicR(8), SlicR(64), trace::Sleep(50), SlicR(8), SlicR(64)};
        ASSERT_GE(lines.size(), head.size() + 1);
        EXPECT_EQ(Join(Lines(lines.begin(), lines.begin() + 5)), Join(head));
        EXPECT_EQ(lines.back(), UsbR(18)) << "the interrupt is looked at after the recovery";
        if (row.bringsUp) {
            // The whole Initialize: bridge start, bring-up, hook interrupts, pins.
            Lines init = {UsbW(18, 0x00), UsbW(19, 0x40), UsbW(0, 0x50), UsbW(41, 0x20), UsbW(0, 0x51)};
            // The part between the second sample and the final read of 18. It must start with the
            // bridge start writes and the first bring-up write, 67 = 0x17, and it must hold
            // exactly one write of 22, so Initialize ran once per poll.
            Lines body(lines.begin() + 5, lines.end() - 1);
            ASSERT_GT(body.size(), init.size());
            EXPECT_EQ(Join(Lines(body.begin(), body.begin() + 5)), Join(init));
            EXPECT_EQ(body[5], SlicW(67, 0x17));
            EXPECT_EQ(std::count(body.begin(), body.end(), SlicW(22, 0x03)), 1);
        } else {
            // The no-init class only takes the second sample: five lines plus the read of 18.
            EXPECT_EQ(lines.size(), 6u) << Join(lines);
        }
    }
}

TEST_F(DeviceTest, LineFeedOpenAlsoMeansLostConfiguration)
{
    // Register 64 reading 0x00 triggers the second sample too, although register 8 reads 0.
    gate.SetSlic(8, {0x00});
    gate.SetSlic(64, {0x00});
    gate.SetUsb(18, {0x80});
    CQz200PhoneNoInit phone;
    EXPECT_EQ(phone.PollEvent(), 0);
    EXPECT_EQ(TraceText(), Join({SlicR(8), SlicR(64), trace::Sleep(50), SlicR(8), SlicR(64), UsbR(18)}));
}

INSTANTIATE_TEST_SUITE_P(Rows, Qz200PhoneRecovery, ::testing::ValuesIn(kRecoveryRows), RowName());

// ---- CQz200Phone Initialize, Ring, IsOffHook, PlayTone ----------------------

TEST_F(DeviceTest, Qz200PhoneInitializeStartsBridgeChipAndPins)
{
    CQz200Phone phone(1);
    EXPECT_EQ(phone.Initialize(), 1);
    // Unlike the gateway start, 18 and 19 get 0x00 and 0x40, register 0 gets 0x50 then 0x51, and
    // the trace ends with single steps on pins 0x08 and 0x10 instead of a pulse.
    Lines expected = {UsbW(18, 0x00), UsbW(19, 0x40), UsbW(0, 0x50), UsbW(41, 0x20), UsbW(0, 0x51)};
    trace::Add(expected, trace::BringUpAllZero(1));
    trace::Add(expected, {SlicW(22, 0x03)});
    trace::Add(expected, trace::Gpio(0x08, 0x08));
    trace::Add(expected, trace::Gpio(0x10, 0x10));
    EXPECT_EQ(TraceText(), Join(expected));
}

TEST_F(DeviceTest, Qz200PhoneInitializeReportsABringUpThatFails)
{
    gate.FailWhen("slic.w");
    CQz200Phone phone(0);
    EXPECT_EQ(phone.Initialize(), 0);
    const Lines lines = gate.Trace();
    // Three bring-ups of three tries each, then the pins all the same.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), SlicW(67, 0x17)), 9);
    // The last call belongs to the pin 0x10 step, so the pins are set even though Initialize
    // reports 0.
    EXPECT_EQ(lines.back(), UsbW(19, 0x10));
}

TEST_F(DeviceTest, NoInitInitializeMakesNoCall)
{
    // The no-init class selects PCM 0, and its Initialize succeeds without any driver call.
    CQz200PhoneNoInit phone;
    EXPECT_EQ(phone.m_nPcmSelect, 0);
    EXPECT_EQ(phone.Initialize(), 1);
    EXPECT_TRUE(gate.Trace().empty());
}

struct OpRow {
    const char* name;
    std::function<std::unique_ptr<CPhoneDevice>()> make;
    std::map<int, std::vector<uint8_t>> slic;
    std::function<int(CPhoneDevice&)> op;
    int result;
    Lines trace;
};

std::unique_ptr<CPhoneDevice> Qz200() { return std::make_unique<CQz200Phone>(0); }
std::unique_ptr<CPhoneDevice> Qz100() { return std::make_unique<CQz100Phone>(); }

// With a non-zero count, Ring on the Qz200 writes 34 = 0x18 before 64 = 0x44, while the Qz100
// writes only 64; Ring(0) ends with 64 = 0x11 on both. IsOffHook reads 68: 0x03 is off hook, 0x02
// on hook, and an unqueued read counts as on hook. PlayTone with 0 writes the tone stop.
const OpRow kOpRows[] = {
    {"Qz200 Ring 7", Qz200, {}, [](CPhoneDevice& d) { return d.Ring(7); }, 1, {SlicW(34, 0x18), SlicW(64, 0x44)}},
    {"Qz200 Ring 0", Qz200, {}, [](CPhoneDevice& d) { return d.Ring(0); }, 1, {SlicW(34, 0x00), SlicW(64, 0x11)}},
    {"Qz200 off hook 0x03", Qz200, {{68, {0x03}}}, [](CPhoneDevice& d) { return d.IsOffHook(); }, 1, {SlicR(68)}},
    {"Qz200 on hook 0x02", Qz200, {{68, {0x02}}}, [](CPhoneDevice& d) { return d.IsOffHook(); }, 0, {SlicR(68)}},
    {"Qz200 tone stop", Qz200, {}, [](CPhoneDevice& d) { return d.PlayTone(3, 0); }, 1, {SlicW(32, 0), SlicW(33, 0)}},
    {"Qz200 needs the monitor thread", Qz200, {}, [](CPhoneDevice& d) { return d.NeedsMonitorThread(); }, 1, {}},
    {"Qz100 Initialize", Qz100, {}, [](CPhoneDevice& d) { return d.Initialize(); }, 1, {SlicW(22, 0x03)}},
    {"Qz100 Ring 5", Qz100, {}, [](CPhoneDevice& d) { return d.Ring(5); }, 1, {SlicW(64, 0x44)}},
    {"Qz100 Ring 0", Qz100, {}, [](CPhoneDevice& d) { return d.Ring(0); }, 1, {SlicW(64, 0x11)}},
    {"Qz100 off hook 0x03", Qz100, {{68, {0x03}}}, [](CPhoneDevice& d) { return d.IsOffHook(); }, 1, {SlicR(68)}},
    {"Qz100 on hook 0x02", Qz100, {{68, {0x02}}}, [](CPhoneDevice& d) { return d.IsOffHook(); }, 0, {SlicR(68)}},
    {"Qz100 unreadable hook is on hook", Qz100, {}, [](CPhoneDevice& d) { return d.IsOffHook(); }, 0, {SlicR(68)}},
    {"Qz100 tone stop", Qz100, {}, [](CPhoneDevice& d) { return d.PlayTone(0, 0); }, 1, {SlicW(32, 0), SlicW(33, 0)}},
    {"Qz100 needs the monitor thread", Qz100, {}, [](CPhoneDevice& d) { return d.NeedsMonitorThread(); }, 1, {}},
};

class PhoneOps : public DeviceTest, public ::testing::WithParamInterface<OpRow> {};
KR_PRINT_ROW(OpRow)

TEST_P(PhoneOps, ResultAndTrace)
{
    const OpRow& row = GetParam();
    for (const auto& [reg, values] : row.slic) gate.SetSlic(static_cast<uint8_t>(reg), values);
    auto device = row.make();
    EXPECT_EQ(row.op(*device), row.result);
    EXPECT_EQ(TraceText(), Join(row.trace));
}

INSTANTIATE_TEST_SUITE_P(Rows, PhoneOps, ::testing::ValuesIn(kOpRows), RowName());

// ---- CQz100Phone events and keys ------------------------------------------

struct Qz100KeyRow {
    // One key-translation case: the event preset in m_nEvent, the key GetKey must give, and the
    // driver calls it makes.
    const char* name;
    int32_t event;
    uint8_t key;
    Lines trace;
};

// Events 0 and 10 both give '0' (0x30). Hook events stop the tones and give 0x8E for off hook and
// 0x8F for on hook. Events 13 and 258 and no event give 0.
const Qz100KeyRow kQz100Keys[] = {
    {"event 0", 0, 0x30, {}},
    {"event 10 is digit 0 too", 10, 0x30, {}},
    {"event 9", 9, 0x39, {}},
    {"star", 11, 0x6A, {}},
    {"hash", 12, 0x88, {}},
    {"off hook stops the tones", 257, 0x8E, {SlicW(32, 0), SlicW(33, 0)}},
    {"on hook stops the tones", 256, 0x8F, {SlicW(32, 0), SlicW(33, 0)}},
    {"event 13 no key", 13, 0, {}},
    {"no event", -1, 0, {}},
    {"event 258", 258, 0, {}},
};

class Qz100Keys : public DeviceTest, public ::testing::WithParamInterface<Qz100KeyRow> {};
KR_PRINT_ROW(Qz100KeyRow)

TEST_P(Qz100Keys, Translation)
{
    const Qz100KeyRow& row = GetParam();
    CQz100Phone phone;
    phone.m_nEvent = row.event;
    EXPECT_STREQ(KeyName(phone.GetKey()), KeyName(row.key));
    EXPECT_EQ(phone.m_nEvent, row.event) << "GetKey leaves the event alone";
    EXPECT_EQ(TraceText(), Join(row.trace));
}

INSTANTIATE_TEST_SUITE_P(Rows, Qz100Keys, ::testing::ValuesIn(kQz100Keys), RowName());

TEST_F(DeviceTest, Qz100PollEventTakesTheLibrarysEvent)
{
    CQz100Phone phone;
    // Gives the fake library one event to hand out; each PollEvent asks once, as the two "event"
    // lines show.
    gate.QueueEvents({257});
    EXPECT_EQ(phone.PollEvent(), 1);
    EXPECT_EQ(phone.m_nEvent, 257);
    EXPECT_EQ(phone.PollEvent(), 0);
    // PollEvent sets m_nEvent to -1 before asking, so with the queue empty it returns 0 and the
    // previous 257 does not linger.
    EXPECT_EQ(phone.m_nEvent, -1) << "reset before asking";
    EXPECT_EQ(TraceText(), Join({"event", "event"}));
}

// ---- CQz200NPhone key report -----------------------------------------------

struct ReportRow {
    // One key-report case: the event preset in m_nEvent, the key GetKey must return, and the tone
    // stop and report writes expected.
    const char* name;
    int32_t event;
    uint8_t key;
    Lines trace;
};

// Expected key report: the low and high bytes go to bridge registers 12 and 13, then register 14
// is strobed. The writes agree with the first being the read OR 0x18 and the second being the read
// AND NOT 0x08. For example, 0x01 | 0x18 = 0x19, and 0x19 & ~0x08 = 0x11.
Lines Report(unsigned lo, unsigned hi)
{
    // Register 14 reads 0x01, then 0x19 after the first write.
    return {UsbW(12, lo), UsbW(13, hi), UsbR(14), UsbW(14, 0x19), UsbR(14), UsbW(14, 0x11)};
}

Lines With(Lines a, const Lines& b)
{
    trace::Add(a, b);
    return a;
}

// The report word is the digit plus 1 (4 gives 0x05, 0 gives 0x01), while star and hash keep 11
// and 12. Off hook sets the high byte to 0x80 and on hook sends 0. Events 13 and 10 and no event
// send no report, only the tone stop.
const ReportRow kReportRows[] = {
    {"digit 4", 4, 0x34, With(kToneStop, Report(0x05, 0x00))},
    {"digit 0", 0, 0x30, With(kToneStop, Report(0x01, 0x00))},
    {"digit 9", 9, 0x39, With(kToneStop, Report(0x0A, 0x00))},
    {"star", 11, 0x6A, With(kToneStop, Report(0x0B, 0x00))},
    {"hash", 12, 0x88, With(kToneStop, Report(0x0C, 0x00))},
    {"off hook", 257, 0x8E, With(ToneStops(2), Report(0x00, 0x80))},
    {"on hook", 256, 0x8F, With(ToneStops(2), Report(0x00, 0x00))},
    {"event 13: no report", 13, 0, kToneStop},
    {"event 10: no report", 10, 0, kToneStop},
    {"no event: no report", -1, 0, kToneStop},
};

class Qz200NPhoneReport : public DeviceTest, public ::testing::WithParamInterface<ReportRow> {};
KR_PRINT_ROW(ReportRow)

TEST_P(Qz200NPhoneReport, KeyAndReport)
{
    const ReportRow& row = GetParam();
    gate.SetUsb(14, {0x01, 0x19});
    CQz200NPhone phone(0);
    phone.m_nEvent = row.event;
    EXPECT_STREQ(KeyName(phone.GetKey()), KeyName(row.key));
    EXPECT_EQ(TraceText(), Join(row.trace));
}

INSTANTIATE_TEST_SUITE_P(Rows, Qz200NPhoneReport, ::testing::ValuesIn(kReportRows), RowName());

TEST_F(DeviceTest, KeyReportStrobeWithUnreadableRegister14)
{
    // Reads of 14 fail, so the queued 0xFF is never used, and the strobe writes 0x18 and 0x00, the
    // values a read of 0 would give.
    gate.FailWhen("usb.r 14");
    gate.SetUsb(14, {0xFF});
    CQz200NPhone phone(0);
    phone.PublishKey(0x8000);
    EXPECT_EQ(TraceText(), Join({UsbW(12, 0x00), UsbW(13, 0x80), UsbR(14), UsbW(14, 0x18), UsbR(14), UsbW(14, 0x00)}));
}

// ---- the common parts ---------------------------------------------------------

struct RingingRow {
    // One ringing case: the reads queued for bridge register 15, an optional failing prefix, and
    // the expected IsPstnRinging result and ReadPstnSignal value.
    const char* name;
    std::vector<uint8_t> reg15;
    const char* fail;
    int ringing;
    int32_t signal;
};

// Bit 5 (0x20) of register 15 is active low: 0x00 and 0xDF ring, while 0x20 and 0xFF are quiet.
const RingingRow kRingingRows[] = {
    {"0x00 rings", {0x00}, "", 1, PSTN_SIGNAL_RINGING},
    {"0xDF rings", {0xDF}, "", 1, PSTN_SIGNAL_RINGING},
    {"0x20 quiet", {0x20}, "", 0, PSTN_SIGNAL_QUIET},
    {"0xFF quiet", {0xFF}, "", 0, PSTN_SIGNAL_QUIET},
    // The signal is active low: the 0 of a failed read must not ring.
    {"failed read is no news, not ringing", {0xFF}, "usb.r 15", 0, PSTN_SIGNAL_UNKNOWN},
    {"failed read of a ringing line is no news either", {0x00}, "usb.r 15", 0, PSTN_SIGNAL_UNKNOWN},
};

class PstnRinging : public DeviceTest, public ::testing::WithParamInterface<RingingRow> {};
KR_PRINT_ROW(RingingRow)

TEST_P(PstnRinging, ActiveLowBit5OfRegister15)
{
    const RingingRow& row = GetParam();
    gate.SetUsb(15, row.reg15);
    if (*row.fail) gate.FailWhen(row.fail);
    CQz200Handset handset;
    EXPECT_EQ(handset.IsPstnRinging(), row.ringing);
    EXPECT_STREQ(PstnSignalName(handset.ReadPstnSignal()), PstnSignalName(row.signal));
    // IsPstnRinging and ReadPstnSignal each read register 15 once, even when that read fails.
    EXPECT_EQ(TraceText(), Join({UsbR(15), UsbR(15)}));
}

INSTANTIATE_TEST_SUITE_P(Rows, PstnRinging, ::testing::ValuesIn(kRingingRows), RowName());

TEST_F(DeviceTest, AModelThatOverridesNothingAnswersTheDefaults)
{
    // A model that overrides nothing gets the base defaults, and its PollEvent resets m_nEvent to
    // -1 before returning 0.
    struct Plain : CPhoneDevice {};
    Plain device;
    EXPECT_EQ(device.m_nEvent, -1);
    EXPECT_EQ(device.Initialize(), 1);
    device.m_nEvent = 5;
    EXPECT_EQ(device.PollEvent(), 0);
    EXPECT_EQ(device.m_nEvent, -1);
    EXPECT_EQ(device.GetKey(), 0);
    EXPECT_EQ(device.Ring(1), 0);
    EXPECT_EQ(device.IsOffHook(), 1);
    EXPECT_EQ(device.PlayTone(0, 0), 0);
    EXPECT_EQ(device.NeedsMonitorThread(), 0);
    EXPECT_TRUE(gate.Trace().empty());
}

TEST_F(DeviceTest, LineSwitchVariants)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<CLineSwitch>()> make;
        int on;
        std::vector<uint8_t> reg18, reg19;
        Lines trace;
    };
    // CLineSwitchGpio(0) takes a Gpio step on pin 0x20 before the switch line. Switching on from
    // 0x00 levels gives 0x20, 0x20, and switching off from 0xFF and 0x01 gives 0xFF & ~0x20 = 0xDF
    // and 0x01 | 0x20 = 0x21. With 1, only the switch line appears.
    const Row rows[] = {
        {"plain on", [] { return std::make_unique<CLineSwitch>(); }, 1, {}, {}, {"switch on"}},
        {"plain off", [] { return std::make_unique<CLineSwitch>(); }, 0, {}, {}, {"switch off"}},
        {"gpio on", [] { return std::make_unique<CLineSwitchGpio>(0); }, 1, {0x00}, {0x00},
         With(trace::Gpio(0x20, 0x20), {"switch on"})},
        {"gpio off", [] { return std::make_unique<CLineSwitchGpio>(0); }, 0, {0xFF}, {0x01},
         With(trace::Gpio(0xDF, 0x21), {"switch off"})},
        {"no gpio on", [] { return std::make_unique<CLineSwitchGpio>(1); }, 1, {}, {}, {"switch on"}},
    };
    for (const Row& row : rows) {
        gate.ClearTrace();
        // Empty start levels are replaced by a single 0, so no row inherits the previous row's
        // queued values.
        gate.SetUsb(18, row.reg18.empty() ? std::vector<uint8_t>{0} : row.reg18);
        gate.SetUsb(19, row.reg19.empty() ? std::vector<uint8_t>{0} : row.reg19);
        auto sw = row.make();
        // m_nState starts at 0 and must follow the value given to SetSwitch.
        EXPECT_EQ(sw->m_nState, 0) << row.name;
        EXPECT_EQ(sw->SetSwitch(row.on), 1) << row.name;
        EXPECT_EQ(sw->m_nState, row.on) << row.name;
        EXPECT_EQ(TraceText(), Join(row.trace)) << row.name;
    }
}

TEST_F(DeviceTest, SetLineModeOnAnyModelIssuesCode25)
{
    CQz200NPhone phone(0);
    EXPECT_EQ(phone.SetLineMode(1), 1);
    EXPECT_EQ(phone.SetLineMode(0), 1);
    EXPECT_EQ(TraceText(), Join({"pcp mode 1", "pcp mode 0"}));
    gate.FailWhen("pcp mode");
    EXPECT_EQ(phone.SetLineMode(1), 0) << "the driver's result comes back";
}

TEST(PrintableNames, EventsAndKeys)
{
    EXPECT_STREQ(PhoneEventName(257), "EVENT_OFF_HOOK");
    EXPECT_STREQ(PhoneEventName(-1), "EVENT_NONE");
    EXPECT_STREQ(PhoneEventName(7), "EVENT_DIGIT_7");
    EXPECT_STREQ(PhoneEventName(999), "EVENT_?");
    EXPECT_STREQ(KeyName(0x88), "KEY_HASH");
    EXPECT_STREQ(KeyName(0x35), "KEY_5");
    EXPECT_STREQ(KeyName(0x41), "KEY_?");
}

}  // namespace
