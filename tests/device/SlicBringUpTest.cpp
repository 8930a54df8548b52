// The line chip bring-up of the line-chip models, as register traces.
#include <algorithm>
#include <functional>
#include <memory>

#include "DeviceFixture.h"
#include "device/models/Qz200NPcp.h"
#include "device/models/Qz200Phone.h"

namespace {

using trace::Lines;

// Each row builds its own fake answers in setup; the same pcmSelect goes to the constructor and to
// InitializeSlic, and expected builds the whole trace that the row must produce.
struct BringUpRow {
    const char* name;
    int pcmSelect;
    std::function<void(fake::FakeGate&)> setup;
    int result;
    std::function<Lines()> expected;
};

// This is the expected trace for part numbers 1 and 2: the register 73 write from Identify(true)
// is the last access, with no power-up steps after it.
Lines StopsAfterIdentify()
{
    Lines out = trace::SlicSetup();
    trace::Add(out, trace::TableLoad());
    trace::Add(out, trace::ExtraIndirect());
    trace::Add(out, trace::Identify(true));
    return out;
}

const BringUpRow kBringUpRows[] = {
    {"all reads 0, PCM select 1", 1, [](fake::FakeGate&) {}, 1, [] { return trace::BringUpAllZero(1); }},
    {"all reads 0, PCM select 0", 0, [](fake::FakeGate&) {}, 1, [] { return trace::BringUpAllZero(0); }},
    {"revision 3 gets no register 73", 1, [](fake::FakeGate& g) { g.SetSlic(0, {0x03}); }, 1,
     [] {
         // Register 0 answering 0x03 drops only the 73 <- 0x04 write; std::erase removes every
         // equal line, and the all-zero trace holds that line once, from Identify(true).
         Lines out = trace::BringUpAllZero(1);
         std::erase(out, trace::SlicW(73, 0x04));
         return out;
     }},
    {"part number 1 stops after register 66", 1, [](fake::FakeGate& g) { g.SetSlic(0, {0x10}); }, 0,
     StopsAfterIdentify},
    {"part number 2 stops after register 66", 1, [](fake::FakeGate& g) { g.SetSlic(0, {0x20}); }, 0,
     StopsAfterIdentify},
    {"part number 3 powers up its own way", 1,
     [](fake::FakeGate& g) {
         // Register 0 answering 0x33 takes the other power-up order, and register 82 answering
         // 0xC0 ends each battery poll on its first read, hence PowerUp(true, 1, 1) twice.
         g.SetSlic(0, {0x33});
         g.SetSlic(82, {0xC0});
     },
     1,
     [] {
         Lines out = trace::SlicSetup();
         trace::Add(out, trace::TableLoad());
         trace::Add(out, trace::ExtraIndirect());
         trace::Add(out, trace::Identify(false));
         trace::Add(out, trace::PowerUp(true, 1, 1));
         trace::Add(out, trace::LeakTest());
         trace::Add(out, trace::PowerUp(true, 1, 1));
         trace::Add(out, trace::Calibrate());
         trace::Add(out, trace::Finish(1));
         return out;
     }},
    {"indirect write of register 20 fails every time", 1, [](fake::FakeGate& g) { g.FailWhen("slic.iw 20="); }, 0,
     [] {
         // The trace ends with the third failed try of register 20, so nothing from entries 21 to
         // 42 of the table or from later steps runs.
         Lines out = trace::SlicSetup();
         trace::Add(out, trace::TableLoad(20));
         trace::Add(out, trace::Repeat(trace::SlicIw(20, 0x7EF0), 2));  // three tries in all
         return out;
     }},
    {"indirect write of register 20 fails once: tried again, the bring-up goes on", 1,
     [](fake::FakeGate& g) { g.FailTimes("slic.iw 20=", 1); }, 1,
     [] {
         Lines out = trace::BringUpAllZero(1);
         // SlicSetup gives 8 lines and table entries 0 to 19 give 20 more, so index 28 is the
         // first write of register 20; inserting a copy there shows the failed try followed by its
         // successful retry.
         out.insert(out.begin() + 8 + 20, trace::SlicIw(20, 0x7EF0));
         return out;
     }},
    {"a further indirect write failing does not stop", 1, [](fake::FakeGate& g) { g.FailWhen("slic.iw 99="); }, 1,
     [] { return trace::BringUpAllZero(1); }},
    {"first setup write fails every time", 1, [](fake::FakeGate& g) { g.FailWhen("slic.w 67="); }, 0,
     [] { return trace::Repeat(trace::SlicW(67, 0x17), 3); }},
    {"first setup write fails twice: the third try goes through", 1,
     [](fake::FakeGate& g) { g.FailTimes("slic.w 67=", 2); }, 1,
     [] {
         // The two failed tries of 67 <- 0x17 come first; the all-zero trace that follows begins
         // with the third, successful try.
         Lines out = trace::Repeat(trace::SlicW(67, 0x17), 2);
         trace::Add(out, trace::BringUpAllZero(1));
         return out;
     }},
    {"identity read fails every time: the bring-up stops", 1, [](fake::FakeGate& g) { g.FailWhen("slic.r 0"); }, 0,
     [] {
         // Register 0 fails on its first read and is read three times in all; the second identity
         // read and the 66 write never appear.
         Lines out = trace::SlicSetup();
         trace::Add(out, trace::TableLoad());
         trace::Add(out, trace::ExtraIndirect());
         trace::Add(out, trace::Repeat(trace::SlicR(0), 3));
         return out;
     }},
    {"write of register 66 fails", 1, [](fake::FakeGate& g) { g.FailWhen("slic.w 66="); }, 0,
     [] {
         // Both identity reads go through, then the 66 <- 0x01 write is tried three times before
         // the bring-up gives up.
         Lines out = trace::SlicSetup();
         trace::Add(out, trace::TableLoad());
         trace::Add(out, trace::ExtraIndirect());
         trace::Add(out, {trace::SlicR(0), trace::SlicR(0)});
         trace::Add(out, trace::Repeat(trace::SlicW(66, 0x01), 3));
         return out;
     }},
    {"indirect 97 after the calibration fails", 1, [](fake::FakeGate& g) { g.FailWhen("slic.iw 97=0000"); }, 0,
     [] {
         // Finish is 13 lines, so dropping 12 keeps only its first try of indirect 97 <- 0. The
         // identical write in ExtraIndirect also matches this failure, yet the trace keeps it as
         // one try, and the bring-up goes on past it.
         Lines out = trace::BringUpAllZero(1);
         out.resize(out.size() - 12);  // nothing after the failed write
         trace::Add(out, trace::Repeat(trace::SlicIw(97, 0), 2));
         return out;
     }},
    {"a finishing write fails", 0, [](fake::FakeGate& g) { g.FailWhen("slic.w 19=FF"); }, 0,
     [] {
         // Finish ends with writes to 20, 21, 22 and 23, so dropping those 4 lines leaves 19 <-
         // 0xFF as the first of its three tries.
         Lines out = trace::BringUpAllZero(0);
         out.resize(out.size() - 4);  // up to 19 <- 0xFF
         trace::Add(out, trace::Repeat(trace::SlicW(19, 0xFF), 2));
         return out;
     }},
};

// DeviceTest supplies the gate and TraceText that each row's setup and check use.
class SlicBringUp : public DeviceTest, public ::testing::WithParamInterface<BringUpRow> {};
KR_PRINT_ROW(BringUpRow)

TEST_P(SlicBringUp, RegisterTrace)
{
    const BringUpRow& row = GetParam();
    // The fake is set up before the phone is built. The whole trace text is compared, so any
    // traced access from the constructor would also break the row.
    row.setup(gate);
    CQz200Phone phone(row.pcmSelect);
    EXPECT_EQ(phone.InitializeSlic(row.pcmSelect), row.result);
    EXPECT_EQ(TraceText(), Join(row.expected()));
}

INSTANTIATE_TEST_SUITE_P(Rows, SlicBringUp, ::testing::ValuesIn(kBringUpRows), RowName());

// Polls that run out go on with the next step.
struct PollRow {
    const char* name;
    std::function<void(fake::FakeGate&)> setup;
    std::function<int(CQz200Phone&)> run;
    int result;
    std::function<Lines()> expected;
};

// Each row calls one bring-up step directly on the phone, so its trace holds only that step.
const PollRow kPollRows[] = {
    {"battery never reaches 0xC0: 11 reads", [](fake::FakeGate& g) { g.SetSlic(82, {0xBF}); },
     [](CQz200Phone& p) { return p.PowerUp(); }, 1, [] { return trace::PowerUp(false, 11, 1); }},
    {"battery up on the third read", [](fake::FakeGate& g) { g.SetSlic(82, {0x10, 0x80, 0xC1}); },
     [](CQz200Phone& p) { return p.PowerUp(); }, 1, [] { return trace::PowerUp(false, 3, 1); }},
    {"converter never settles: 1001 reads, result 0", [](fake::FakeGate& g) { g.SetSlic(93, {0x80}); },
     [](CQz200Phone& p) { return p.PowerUp(); }, 0, [] { return trace::PowerUp(false, 11, 1001); }},
    {"converter settles on the 5th read",
     [](fake::FakeGate& g) { g.SetSlic(93, {0x99, 0x99, 0x80, 0xFF, 0x19}); },
     [](CQz200Phone& p) { return p.PowerUp(); }, 1, [] { return trace::PowerUp(false, 11, 5); }},
    {"leak test with charge left", [](fake::FakeGate& g) { g.SetSlic(82, {0x04}); },
     [](CQz200Phone& p) { return p.PowerLeakTest(); }, 1, [] { return trace::LeakTest(); }},
    {"leak test drained", [](fake::FakeGate& g) { g.SetSlic(82, {0x03}); },
     [](CQz200Phone& p) { return p.PowerLeakTest(); }, 0, [] { return trace::LeakTest(); }},
    {"both calibrations never finish", [](fake::FakeGate& g) { g.SetSlic(96, {0x47}); },
     [](CQz200Phone& p) { return p.Calibrate(); }, 1, [] { return trace::Calibrate(1001, 31, 31, 1001); }},
    {"88 and 89 never read 0: both values end at 1",
     [](fake::FakeGate& g) {
         // With 88 and 89 always reading 1, each manual step runs from 31 down to 1, which is 31
         // write, sleep and read groups per register.
         g.SetSlic(88, {1});
         g.SetSlic(89, {1});
     },
     [](CQz200Phone& p) { return p.Calibrate(); }, 1, [] { return trace::Calibrate(1, 1, 1, 1); }},
    // A failed read reads 0, which would end each of these waits at once.
    {"converter wait: a failed read is not settled", [](fake::FakeGate& g) {
         // The first read of 93 fails and is not taken as settled, so the converter wait ends on
         // the second read.
         g.SetSlic(93, {0x19});
         g.FailTimes("slic.r 93", 1);
     },
     [](CQz200Phone& p) { return p.PowerUp(); }, 1, [] { return trace::PowerUp(false, 11, 2); }},
    {"calibration wait: a failed read is not finished", [](fake::FakeGate& g) { g.FailTimes("slic.r 96", 1); },
     [](CQz200Phone& p) { return p.Calibrate(); }, 1, [] { return trace::Calibrate(2, 31, 31, 1); }},
    {"manual step: a failed sense read has not settled", [](fake::FakeGate& g) { g.FailTimes("slic.r 88", 1); },
     [](CQz200Phone& p) { return p.Calibrate(); }, 1, [] { return trace::Calibrate(1, 30, 31, 1); }},
    {"88 settles at 29, 89 at 30",
     [](fake::FakeGate& g) {
         // 88 answers 1, 1, 0 for the steps at 31, 30 and 29, so it stops at 29; 89 answers 1, 0
         // and stops at 30.
         g.SetSlic(88, {1, 1, 0});
         g.SetSlic(89, {1, 0});
     },
     [](CQz200Phone& p) { return p.Calibrate(); }, 1, [] { return trace::Calibrate(1, 29, 30, 1); }},
};

class SlicPolls : public DeviceTest, public ::testing::WithParamInterface<PollRow> {};
KR_PRINT_ROW(PollRow)

TEST_P(SlicPolls, RegisterTrace)
{
    const PollRow& row = GetParam();
    row.setup(gate);
    // The pcm select is fixed at 1 because the poll steps never reach Finish, the only trace part
    // that uses it.
    CQz200Phone phone(1);
    EXPECT_EQ(row.run(phone), row.result);
    EXPECT_EQ(TraceText(), Join(row.expected()));
}

INSTANTIATE_TEST_SUITE_P(Rows, SlicPolls, ::testing::ValuesIn(kPollRows), RowName());

// Initialize retries a bring-up that failed, a bounded number of times, and
// reports a chip it could not set up.
struct RetryRow {
    const char* name;
    std::function<std::unique_ptr<CQz200Phone>()> make;
    std::function<void(fake::FakeGate&)> setup;
    int result;
    long bringUps;  // bring-ups started: writes of 67 <- 0x17
};

// Gateway can be stored as a CQz200Phone pointer, so CQz200NPcp derives from it; Phone uses pcm
// select 0.
std::unique_ptr<CQz200Phone> Phone() { return std::make_unique<CQz200Phone>(0); }
std::unique_ptr<CQz200Phone> Gateway() { return std::make_unique<CQz200NPcp>(); }

// The first setup write is tried up to three times, so when nothing answers, three bring-ups leave
// 3 × 3 = 9 writes of 67 <- 0x17. When 19 <- 0xFF fails three times, that uses up the first
// bring-up's tries, and the second bring-up finishes.
const RetryRow kRetryRows[] = {
    {"phone: every bring-up fails half-way", Phone, [](fake::FakeGate& g) { g.FailWhen("slic.w 19=FF"); }, 0, 3},
    {"phone: the first bring-up fails half-way, the second finishes", Phone,
     [](fake::FakeGate& g) { g.FailTimes("slic.w 19=FF", 3); }, 1, 2},
    {"phone: nothing answers", Phone, [](fake::FakeGate& g) { g.FailWhen("slic"); }, 0, 9},
    {"phone: all goes through", Phone, [](fake::FakeGate&) {}, 1, 1},
    {"gateway: every bring-up fails half-way", Gateway, [](fake::FakeGate& g) { g.FailWhen("slic.w 19=FF"); }, 0, 3},
    {"gateway: the first bring-up fails half-way, the second finishes", Gateway,
     [](fake::FakeGate& g) { g.FailTimes("slic.w 19=FF", 3); }, 1, 2},
    {"gateway: nothing answers", Gateway, [](fake::FakeGate& g) { g.FailWhen(""); }, 0, 9},
    {"gateway: register 10 cannot be read", Gateway, [](fake::FakeGate& g) { g.FailWhen("slic.r 10"); }, 0, 1},
    {"gateway: all goes through", Gateway, [](fake::FakeGate&) {}, 1, 1},
};

class BringUpRetry : public DeviceTest, public ::testing::WithParamInterface<RetryRow> {};
KR_PRINT_ROW(RetryRow)

TEST_P(BringUpRetry, InitializeReportsWhetherTheChipIsUp)
{
    const RetryRow& row = GetParam();
    row.setup(gate);
    auto device = row.make();
    // Initialize's result and IsLineChipUp must agree with the row, so a failed bring-up must also
    // leave the chip reported as down.
    EXPECT_EQ(device->Initialize(), row.result);
    EXPECT_EQ(device->IsLineChipUp(), row.result);
    const Lines lines = gate.Trace();
    // The count includes the retried tries of the first setup write, not only the bring-ups that
    // got past it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), trace::SlicW(67, 0x17)), row.bringUps);
    // The hook interrupts are armed once, after the bring-ups, whatever came of them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), trace::SlicW(22, 0x03)), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, BringUpRetry, ::testing::ValuesIn(kRetryRows), RowName());

TEST(IndirectRegisterTable, IndexEqualsPositionAndNamesAsListed)
{
    // Each table entry's index must equal its position, and its value must match the trace list
    // that TableLoad writes. The << i adds the position to the failure message.
    for (int i = 0; i < kIndirectRegisterCount; ++i) {
        EXPECT_EQ(g_indirectRegisterTable[i].index, static_cast<uint32_t>(i));
        EXPECT_EQ(g_indirectRegisterTable[i].value, trace::kIndirectValues[i]) << i;
    }
    // Only these four names are checked, as spot samples from both ends of the table.
    EXPECT_STREQ(g_indirectRegisterTable[0].name, "DTMF_ROW_0_PEAK");
    EXPECT_STREQ(g_indirectRegisterTable[2].name, "DTMF_ROW2_PEAK");
    EXPECT_STREQ(g_indirectRegisterTable[3].name, "DTMF_ROW3_PEAK");
    EXPECT_STREQ(g_indirectRegisterTable[42].name, "DCDC_XTRA");
}

}  // namespace
