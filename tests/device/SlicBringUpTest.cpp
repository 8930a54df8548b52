// The line chip bring-up of the line-chip models, as register traces.
#include <functional>

#include "DeviceFixture.h"
#include "device/models/Qz200Phone.h"

namespace {

using trace::Lines;

struct BringUpRow {
    const char* name;
    int pcmSelect;
    std::function<void(fake::FakeGate&)> setup;
    int result;
    std::function<Lines()> expected;
};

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
    {"indirect write of register 20 fails", 1, [](fake::FakeGate& g) { g.FailWhen("slic.iw 20="); }, 0,
     [] {
         Lines out = trace::SlicSetup();
         trace::Add(out, trace::TableLoad(20));
         return out;
     }},
    {"a further indirect write failing does not stop", 1, [](fake::FakeGate& g) { g.FailWhen("slic.iw 99="); }, 1,
     [] { return trace::BringUpAllZero(1); }},
    {"first setup write fails", 1, [](fake::FakeGate& g) { g.FailWhen("slic.w 67="); }, 0,
     [] { return Lines{trace::SlicW(67, 0x17)}; }},
    {"write of register 66 fails", 1, [](fake::FakeGate& g) { g.FailWhen("slic.w 66="); }, 0,
     [] {
         Lines out = trace::SlicSetup();
         trace::Add(out, trace::TableLoad());
         trace::Add(out, trace::ExtraIndirect());
         trace::Add(out, {trace::SlicR(0), trace::SlicR(0), trace::SlicW(66, 0x01)});
         return out;
     }},
    {"indirect 97 after the calibration fails", 1, [](fake::FakeGate& g) { g.FailWhen("slic.iw 97=0000"); }, 0,
     [] {
         Lines out = trace::BringUpAllZero(1);
         out.resize(out.size() - 12);  // nothing after the failed write
         return out;
     }},
    {"a finishing write fails", 0, [](fake::FakeGate& g) { g.FailWhen("slic.w 19=FF"); }, 0,
     [] {
         Lines out = trace::BringUpAllZero(0);
         out.resize(out.size() - 4);  // up to 19 <- 0xFF
         return out;
     }},
};

class SlicBringUp : public DeviceTest, public ::testing::WithParamInterface<BringUpRow> {};
KR_PRINT_ROW(BringUpRow)

TEST_P(SlicBringUp, RegisterTrace)
{
    const BringUpRow& row = GetParam();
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
         g.SetSlic(88, {1});
         g.SetSlic(89, {1});
     },
     [](CQz200Phone& p) { return p.Calibrate(); }, 1, [] { return trace::Calibrate(1, 1, 1, 1); }},
    {"88 settles at 29, 89 at 30",
     [](fake::FakeGate& g) {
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
    CQz200Phone phone(1);
    EXPECT_EQ(row.run(phone), row.result);
    EXPECT_EQ(TraceText(), Join(row.expected()));
}

INSTANTIATE_TEST_SUITE_P(Rows, SlicPolls, ::testing::ValuesIn(kPollRows), RowName());

TEST(IndirectRegisterTable, IndexEqualsPositionAndNamesAsListed)
{
    for (int i = 0; i < kIndirectRegisterCount; ++i) {
        EXPECT_EQ(g_indirectRegisterTable[i].index, static_cast<uint32_t>(i));
        EXPECT_EQ(g_indirectRegisterTable[i].value, trace::kIndirectValues[i]) << i;
    }
    EXPECT_STREQ(g_indirectRegisterTable[0].name, "DTMF_ROW_0_PEAK");
    EXPECT_STREQ(g_indirectRegisterTable[2].name, "DTMF_ROW2_PEAK");
    EXPECT_STREQ(g_indirectRegisterTable[3].name, "DTMF_ROW3_PEAK");
    EXPECT_STREQ(g_indirectRegisterTable[42].name, "DCDC_XTRA");
}

}  // namespace
