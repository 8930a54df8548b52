// The display handset's three-wire frames and buzzer, and the keypad and
// plain handsets.
#include <functional>
#include <map>
#include <memory>

#include "DeviceFixture.h"
#include "device/handset/HandsetDisplay.h"
#include "device/models/Qz200Handset.h"
#include "device/models/Qz200NHandset.h"

namespace {

using trace::Lines;
using trace::UsbR;
using trace::UsbW;

// A display part on its own.
class Display : public CHandsetDisplay {};

// The line values of one frame bit: clock low with the data, then clock high.
Lines Bit(bool one)
{
    // Register 10 carries the frame. 0x35 and 0x15 differ only in 0x20, the data line, and OR-ing
    // in 0x08 gives the clock-high write, so each bit costs two writes.
    const unsigned v = one ? 0x35 : 0x15;
    return {UsbW(10, v), UsbW(10, v | 0x08)};
}

// Expected trace of SendCommand: select (0x3D), twelve bits with the most significant first, then
// release (0x3F). The frame is 0x800 OR the low nine bits of the command, so it starts with a 1
// and two 0s. Command 0x52 becomes 0x852, bits 1000 0101 0010, which is the listing in
// SendCommand0x52AsListed.
Lines CommandFrame(unsigned command)
{
    Lines out{UsbW(10, 0x3D)};
    const unsigned frame = 0x800 | (command & 0x1FF);
    for (int b = 11; b >= 0; --b) trace::Add(out, Bit((frame >> b) & 1));
    out.push_back(UsbW(10, 0x3F));
    return out;
}

// Decodes a refresh burst back into its header and 14 segment bytes; fails
// the test on a malformed line sequence.
struct DecodedRefresh {
    // Nine header bits followed by the segment bytes, both read with the most significant bit
    // first.
    unsigned header = 0;
    std::vector<uint8_t> segments;
};

// A refresh burst must be 242 register-10 values: 121 bits of two writes each, made of 9 header
// bits plus 14 bytes of 8. Each low phase must be 0x15 apart from the data bit 0x20, and each high
// phase must be the same value with 0x08 set. The bit itself is taken from 0x20 of the low phase.
DecodedRefresh Decode(const std::vector<uint8_t>& values)
{
    DecodedRefresh out;
    EXPECT_EQ(values.size(), 242u);
    std::vector<int> bits;
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        const uint8_t low = values[i], high = values[i + 1];
        EXPECT_EQ(low & ~0x20, 0x15) << "clock low phase at " << i;
        EXPECT_EQ(high, low | 0x08) << "clock high phase at " << i;
        bits.push_back((low & 0x20) ? 1 : 0);
    }
    // On a wrong length the size check above has already failed the test; returning early keeps
    // the indexing below inside the bits.
    if (bits.size() != 121) return out;
    for (int i = 0; i < 9; ++i) out.header = (out.header << 1) | static_cast<unsigned>(bits[i]);
    for (int p = 0; p < 14; ++p) {
        unsigned byte = 0;
        // Byte p takes bits 9 + 8p to 9 + 8p + 7; for p = 13 that ends at bit 120, the last one.
        for (int b = 0; b < 8; ++b) byte = (byte << 1) | static_cast<unsigned>(bits[9 + p * 8 + b]);
        out.segments.push_back(static_cast<uint8_t>(byte));
    }
    return out;
}

// The single burst call of a trace.
std::vector<uint8_t> BurstOf(const fake::FakeGate& gate)
{
    // Scans the recorded driver calls for burst transfers and requires exactly one, addressed to
    // register 10 with 242 bytes, then returns its data. With no burst the result is empty, and
    // Decode's length check then fails.
    std::vector<uint8_t> data;
    int bursts = 0;
    for (const auto& call : gate.Calls())
        if (call.code == qz::CODE_USB_TRANSFER && call.block.request == qz::USB_REQUEST_BURST) {
            data = call.data;
            ++bursts;
            EXPECT_EQ(call.block.reg, 10);
            EXPECT_EQ(call.block.count, 242);
        }
    EXPECT_EQ(bursts, 1);
    return data;
}

// rfind from position 0 is a prefix test. The first burst line is returned so that expected traces
// can include it without spelling out its values, or an empty string when there is none.
std::string BurstLine(const fake::FakeGate& gate)
{
    for (const auto& line : gate.Trace())
        if (line.rfind("usb.burst", 0) == 0) return line;
    return "";
}

// Spells out the 0x52 frame literally, so that CommandFrame and Bit are checked against a listing
// and not only against themselves.
TEST_F(DeviceTest, SendCommand0x52AsListed)
{
    Display display;
    EXPECT_EQ(display.SendCommand(0x52), 1);
    const unsigned listed[] = {0x35, 0x3D, 0x15, 0x1D, 0x15, 0x1D, 0x15, 0x1D, 0x15, 0x1D, 0x35, 0x3D,
                               0x15, 0x1D, 0x35, 0x3D, 0x15, 0x1D, 0x15, 0x1D, 0x35, 0x3D, 0x15, 0x1D};
    Lines expected{UsbW(10, 0x3D)};
    for (unsigned v : listed) expected.push_back(UsbW(10, v));
    expected.push_back(UsbW(10, 0x3F));
    EXPECT_EQ(TraceText(), Join(expected));
}

TEST_F(DeviceTest, SendCommandKeepsNineBits)
{
    Display display;
    // 0x7FF is cut to 0x1FF, giving frame 0x9FF: a 1, two 0s, then nine 1s.
    display.SendCommand(0x7FF);  // only 0x1FF goes out
    EXPECT_EQ(TraceText(), Join(CommandFrame(0x1FF)));
}

// One refresh case: the 14 position values, the mark position, and the segment bytes expected in
// the burst.
struct RefreshRow {
    const char* name;
    std::vector<uint8_t> digits;
    int markPos;
    std::vector<uint8_t> segments;
};

// Values above 9 (10, 11 and 200 here) are blank, and the mark adds 0x10 to the byte at its
// position. So digit 8 at position 1 with the mark gives 0xEF | 0x10 = 0xFF. A mark at 14 lies
// outside positions 0 to 13 and marks nothing.
const RefreshRow kRefreshRows[] = {
    {"all blank, mark at 5", std::vector<uint8_t>(14, 10), 5, {0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"digits 0 to 9 then blanks, mark at 13",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10},
     13,
     {0xAF, 0xA0, 0x6D, 0x4F, 0xC6, 0xCB, 0xEB, 0x8E, 0xEF, 0xCF, 0, 0, 0, 0x10}},
    {"value 200 shows blank", {200, 8, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11}, 1,
     {0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"mark outside the positions", std::vector<uint8_t>(14, 1), 14, std::vector<uint8_t>(14, 0xA0)},
};

class DisplayRefresh : public DeviceTest, public ::testing::WithParamInterface<RefreshRow> {};
KR_PRINT_ROW(RefreshRow)

TEST_P(DisplayRefresh, OneBurstBetweenSelectAndRelease)
{
    const RefreshRow& row = GetParam();
    Display display;
    display.m_nMarkPos = row.markPos;
    EXPECT_EQ(display.Refresh(row.digits.data()), 1);
    const DecodedRefresh decoded = Decode(BurstOf(gate));
    // Whatever the content, the header decodes to 0x140, and the trace is exactly select, one
    // burst, release.
    EXPECT_EQ(decoded.header, 0x140u);
    EXPECT_EQ(decoded.segments, row.segments);
    EXPECT_EQ(TraceText(), Join({UsbW(10, 0x3D), BurstLine(gate), UsbW(10, 0x3F)}));
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayRefresh, ::testing::ValuesIn(kRefreshRows), RowName());

// One failed detection: the successive values register 10 reads back during the probes, and the
// exact trace expected.
struct DetectRow {
    const char* name;
    std::vector<uint8_t> readBack;
    Lines trace;
};

// Detection writes 0x57, 0x5D and 0x75 to register 10, each followed by a read, and stops at the
// first read that does not pass by writing 0x00. The rows advance on 0x02, 0x08 and 0x20 in turn.
// When all three pass, 0x00 is written and register 10 is read once more, where 0x08 still fails.
const DetectRow kDetectRows[] = {
    {"nothing reads back", {0x00}, {UsbW(10, 0x57), UsbR(10), UsbW(10, 0x00)}},
    {"clock missing", {0x02, 0x00}, {UsbW(10, 0x57), UsbR(10), UsbW(10, 0x5D), UsbR(10), UsbW(10, 0x00)}},
    {"data missing",
     {0x02, 0x08, 0x00},
     {UsbW(10, 0x57), UsbR(10), UsbW(10, 0x5D), UsbR(10), UsbW(10, 0x75), UsbR(10), UsbW(10, 0x00)}},
    {"lines stuck low after the probes",
     {0x02, 0x08, 0x20, 0x08},
     {UsbW(10, 0x57), UsbR(10), UsbW(10, 0x5D), UsbR(10), UsbW(10, 0x75), UsbR(10), UsbW(10, 0x00), UsbR(10)}},
};

class DisplayDetection : public DeviceTest, public ::testing::WithParamInterface<DetectRow> {};
KR_PRINT_ROW(DetectRow)

TEST_P(DisplayDetection, FailsQuietly)
{
    const DetectRow& row = GetParam();
    gate.SetUsb(10, row.readBack);
    Display display;
    // In every row InitDisplay returns 0 and m_bPresent stays 0, and ShutDownDisplay must then
    // make no driver call.
    EXPECT_EQ(display.InitDisplay(), 0);
    EXPECT_EQ(display.m_bPresent, 0);
    EXPECT_EQ(TraceText(), Join(row.trace));
    gate.ClearTrace();
    display.ShutDownDisplay();
    EXPECT_TRUE(gate.Trace().empty()) << "a missing display is left alone";
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayDetection, ::testing::ValuesIn(kDetectRows), RowName());

TEST_F(DeviceTest, DisplayDetectionWithFailingReadsCountsAsMissing)
{
    // The queued 0xFF is never seen because reads of register 10 fail, and failing reads must
    // count as a missing display.
    gate.SetUsb(10, {0xFF});
    gate.FailWhen("usb.r 10");
    Display display;
    EXPECT_EQ(display.InitDisplay(), 0);
}

// A present display: probes read back what a controller's pull-ups give.
void PresentDisplay(fake::FakeGate& gate) { gate.SetUsb(10, {0x57, 0x5D, 0x75, 0x28}); }

// With all probes passing, InitDisplay releases with 0x3F, refreshes with blanks and the mark at
// start position 5, then sends commands 2, 6 and 0x52. ShutDownDisplay refreshes once more, with
// only position 0 holding 0x10 as a lone mark would, then sends commands 0 and 4.
TEST_F(DeviceTest, DisplayStartsAndStops)
{
    PresentDisplay(gate);
    Display display;
    EXPECT_EQ(display.InitDisplay(), 1);
    EXPECT_EQ(display.m_bPresent, 1);
    EXPECT_EQ(display.m_nMarkPos, 5);

    const DecodedRefresh started = Decode(BurstOf(gate));
    EXPECT_EQ(started.segments, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}));
    Lines expected = {UsbW(10, 0x57), UsbR(10), UsbW(10, 0x5D), UsbR(10), UsbW(10, 0x75), UsbR(10),
                      UsbW(10, 0x00), UsbR(10), UsbW(10, 0x3F), UsbW(10, 0x3D), BurstLine(gate), UsbW(10, 0x3F)};
    trace::Add(expected, CommandFrame(2));
    trace::Add(expected, CommandFrame(6));
    trace::Add(expected, CommandFrame(0x52));
    EXPECT_EQ(TraceText(), Join(expected));

    gate.ClearTrace();
    display.ShutDownDisplay();
    const DecodedRefresh stopped = Decode(BurstOf(gate));
    EXPECT_EQ(stopped.segments, (std::vector<uint8_t>{0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Lines stop = {UsbW(10, 0x3D), BurstLine(gate), UsbW(10, 0x3F)};
    trace::Add(stop, CommandFrame(0));
    trace::Add(stop, CommandFrame(4));
    EXPECT_EQ(TraceText(), Join(stop));
}

// ---- buzzer -------------------------------------------------------------

struct BuzzerDetectRow {
    // One buzzer detection case: what registers 10 and 26 read back, the expected result (also the
    // m_bBuzzer value), and the exact trace.
    const char* name;
    std::vector<uint8_t> reg10, reg26;
    int result;
    Lines trace;
};

// Detection saves register 10, writes 0x55 to it and 0x03 to register 26, then reads 26 back.
// Reading 0x03 counts as present and sets divider register 24 to 0xFF and 26 to 0x01; anything
// else writes 26 = 0x00. Either way register 10 gets back the value first read, which is 0x00 when
// nothing is queued.
const BuzzerDetectRow kBuzzerDetect[] = {
    {"present", {0x3F}, {0x03}, 1,
     {UsbR(10), UsbW(10, 0x55), UsbW(26, 0x03), UsbR(26), UsbW(24, 0xFF), UsbW(26, 0x01), UsbW(10, 0x3F)}},
    {"absent", {0x12}, {0x01}, 0, {UsbR(10), UsbW(10, 0x55), UsbW(26, 0x03), UsbR(26), UsbW(26, 0x00), UsbW(10, 0x12)}},
    {"unreadable", {}, {}, 0, {UsbR(10), UsbW(10, 0x55), UsbW(26, 0x03), UsbR(26), UsbW(26, 0x00), UsbW(10, 0x00)}},
};

class BuzzerDetection : public DeviceTest, public ::testing::WithParamInterface<BuzzerDetectRow> {};
KR_PRINT_ROW(BuzzerDetectRow)

TEST_P(BuzzerDetection, Trace)
{
    const BuzzerDetectRow& row = GetParam();
    // Empty vectors queue nothing, so the unreadable row sees the fake's default answer.
    if (!row.reg10.empty()) gate.SetUsb(10, row.reg10);
    if (!row.reg26.empty()) gate.SetUsb(26, row.reg26);
    Display display;
    EXPECT_EQ(display.InitBuzzer(), row.result);
    EXPECT_EQ(display.m_bBuzzer, row.result);
    EXPECT_EQ(TraceText(), Join(row.trace));
}

INSTANTIATE_TEST_SUITE_P(Rows, BuzzerDetection, ::testing::ValuesIn(kBuzzerDetect), RowName());

TEST_F(DeviceTest, BuzzerDivider)
{
    struct Row {
        int hertz;
        unsigned divider;
    };
    // The rows agree with 46875 / hertz - 1, truncated and clamped to 0..255, with zero or
    // negative hertz giving 255. For example, 2400 gives 19 - 1 = 18, 184 gives 254 - 1 = 253, 183
    // gives 256 - 1 = 255, 100 gives 467, clamped to 255, and 50000 gives 0 - 1, clamped to 0.
    const Row rows[] = {{2400, 18}, {100, 255}, {46875, 0}, {50000, 0}, {183, 255}, {184, 253},
                        {46874, 0}, {23437, 1}, {0, 255},   {-5, 255}};
    Display display;
    // Buzzer writes are made only with m_bBuzzer set, as the end of this test shows.
    display.m_bBuzzer = 1;
    for (const Row& row : rows) {
        gate.ClearTrace();
        display.SetBuzzerFrequency(row.hertz);
        EXPECT_EQ(TraceText(), Join({UsbW(24, row.divider)})) << row.hertz << " Hz";
    }
    gate.ClearTrace();
    // Switching on writes 0x09 to register 26 and switching off writes 0x01, so only bit 0x08
    // differs.
    display.SetBuzzer(1);
    display.SetBuzzer(0);
    EXPECT_EQ(TraceText(), Join({UsbW(26, 0x09), UsbW(26, 0x01)}));

    gate.ClearTrace();
    display.m_bBuzzer = 0;
    display.SetBuzzerFrequency(2400);
    display.SetBuzzer(1);
    EXPECT_TRUE(gate.Trace().empty()) << "no buzzer, no writes";
}

// ---- display handset ------------------------------------------------------

TEST_F(DeviceTest, DisplayHandsetInitializePulsesPin0x20)
{
    // Register 11 gets 0x64 first. Then buzzer detection fails, restoring register 10 as 0x00, and
    // the display fails its first probe. Finally pin 0x20 is pulsed: 18 goes from 0xFF to 0xDF and
    // 19 from 0x00 to 0x20, and both get their read values back.
    gate.SetUsb(18, {0xFF});
    gate.SetUsb(19, {0x00});
    CQz200NDisplayHandset handset;
    EXPECT_EQ(handset.Initialize(), 1);
    // Neither buzzer nor display answers here.
    EXPECT_EQ(TraceText(), Join({UsbW(11, 0x64), UsbR(10), UsbW(10, 0x55), UsbW(26, 0x03), UsbR(26), UsbW(26, 0x00),
                                 UsbW(10, 0x00), UsbW(10, 0x57), UsbR(10), UsbW(10, 0x00), UsbR(18), UsbW(18, 0xDF),
                                 UsbR(19), UsbW(19, 0x20), UsbW(18, 0xFF), UsbW(19, 0x00)}));
    EXPECT_EQ(handset.NeedsMonitorThread(), 0);
    EXPECT_EQ(handset.IsOffHook(), 1);
}

TEST_F(DeviceTest, DisplayHandsetRingsWithTheBuzzerAndBlanksTheDisplayAtTheEnd)
{
    // Held by unique_ptr so that reset can run the destructor at a chosen point and its trace can
    // be captured on its own.
    auto handset = std::make_unique<CQz200NDisplayHandset>();
    handset->m_bBuzzer = 1;
    handset->m_bPresent = 1;
    // Each Ring call sets the 2400 Hz divider 18 before switching the buzzer, on with 0x09 and off
    // with 0x01.
    EXPECT_EQ(handset->Ring(1), 1);
    EXPECT_EQ(handset->Ring(0), 1);
    EXPECT_EQ(TraceText(), Join({UsbW(24, 18), UsbW(26, 0x09), UsbW(24, 18), UsbW(26, 0x01)}));

    gate.ClearTrace();
    // Destroying the handset refreshes the display, with position 0 showing 0x10, and ends with
    // command 4. A command frame is 26 lines: select, 24 bit writes, release.
    handset.reset();
    const DecodedRefresh stopped = Decode(BurstOf(gate));
    EXPECT_EQ(stopped.segments[0], 0x10);
    const Lines lines = gate.Trace();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Join(Lines(lines.end() - 26, lines.end())), Join(CommandFrame(4)));
}

TEST_F(DeviceTest, DisplayHandsetWithoutBuzzerRingsSilently)
{
    CQz200NDisplayHandset handset;
    // With m_bBuzzer not set, Ring still returns 1 but reaches no register.
    EXPECT_EQ(handset.Ring(1), 1);
    EXPECT_TRUE(gate.Trace().empty());
}

// ---- keypad handsets --------------------------------------------------------

struct ScanRow {
    // One keypad scan case: the start level of register 18, the successive reads of 192, a failing
    // prefix, the expected result, event and key, and how many reads of 192 the scan and the
    // release wait make.
    const char* name;
    uint8_t start18;
    std::vector<uint8_t> columns;  // successive reads of register 192
    const char* fail;
    int result;
    int32_t event;
    uint8_t key;
    int releaseReads;  // reads of 192 after the key was found
    int rowsScanned;
};

// Rows are driven one at a time by writing a pattern to register 18. A clear bit in the low nibble
// of 192 marks the pressed column, and 0x0F means none; a row with two clear bits is skipped. Once
// a key is found, 192 is read until the nibble is 0x0F again, at most 200 times. The fake keeps
// answering its last queued value, so 0xFD keeps the 5 held for all 200 reads.
const ScanRow kScanRows[] = {
    {"no key anywhere", 0xFF, {0x0F}, "", 0, -1, 0, 0, 4},
    {"5 in row 2, released at once", 0x00, {0x0F, 0x0D, 0x0F}, "", 1, 5, 0x35, 1, 2},
    {"5 held beyond the wait", 0x00, {0x0F, 0xFD}, "", 1, 5, 0x35, 200, 2},
    {"two keys in row 1 count as none", 0x00, {0x0C, 0x0F, 0x0F, 0x07, 0x0F}, "", 1, 16, 0x8B, 1, 4},
    {"star in row 4", 0x00, {0x0F, 0x0F, 0x0F, 0x0E, 0x0F}, "", 1, 11, 0x6A, 1, 4},
    {"0 in row 4", 0x00, {0x0F, 0x0F, 0x0F, 0x0D, 0x0F}, "", 1, 0, 0x30, 1, 4},
    {"hash in row 4", 0x00, {0x0F, 0x0F, 0x0F, 0x0B, 0x0F}, "", 1, 12, 0x88, 1, 4},
    {"1 in row 1", 0x00, {0x0E, 0x0F}, "", 1, 1, 0x31, 1, 1},
    {"func1 in row 1", 0x00, {0x07, 0x0F}, "", 1, 13, 0x8A, 1, 1},
    {"enter in row 2", 0x00, {0x0F, 0x07, 0x0F}, "", 1, 14, 0x0D, 1, 2},
    {"back in row 3", 0x00, {0x0F, 0x0F, 0x07, 0x0F}, "", 1, 15, 0x08, 1, 3},
    {"9 in row 3, high bits ignored", 0x00, {0xFF, 0xFF, 0xFB, 0xFF}, "", 1, 9, 0x39, 1, 3},
    {"start read fails", 0xFF, {0x0E}, "usb.r 18", 0, -1, 0, 0, 0},
};

class KeypadScan : public DeviceTest, public ::testing::WithParamInterface<ScanRow> {};
KR_PRINT_ROW(ScanRow)

TEST_P(KeypadScan, RowsColumnsAndReleaseWait)
{
    const ScanRow& row = GetParam();
    gate.SetUsb(18, {row.start18});
    gate.SetUsb(192, row.columns);
    if (*row.fail) gate.FailWhen(row.fail);
    CQz200KeypadHandset handset;
    EXPECT_EQ(handset.PollEvent(), row.result);
    EXPECT_STREQ(PhoneEventName(handset.m_nEvent), PhoneEventName(row.event));
    EXPECT_STREQ(KeyName(handset.GetKey()), KeyName(row.key));

    // Each row pattern pulls one of bits 0, 1, 3 and 4 low, while the top three bits keep the
    // start level read from 18. So a start of 0xFF gives 0xFE, 0xFD, 0xF7 and 0xEF.
    const uint8_t patterns[] = {0x1E, 0x1D, 0x17, 0x0F};
    Lines expected{UsbR(18)};
    for (int r = 0; r < row.rowsScanned; ++r)
        trace::Add(expected, {UsbW(18, patterns[r] | (row.start18 & 0xE0)), UsbR(192)});
    trace::Add(expected, trace::Repeat(UsbR(192), row.releaseReads));
    EXPECT_EQ(TraceText(), Join(expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeypadScan, ::testing::ValuesIn(kScanRows), RowName());

TEST_F(DeviceTest, KeypadScanStopsOnAFailedTransfer)
{
    struct Row {
        const char* fail;
        size_t calls;
    };
    // A failed transfer ends the scan with no event. The failing call still shows in the trace,
    // giving 4 lines when the second row write fails and 3 when the first column read does.
    for (Row row : {Row{"usb.w 18=1D", 4}, Row{"usb.r 192", 3}}) {
        gate.ClearTrace();
        // Without this, failures set for the previous row would still apply.
        gate.ClearFailures();
        gate.SetUsb(18, {0x00});
        gate.SetUsb(192, {0x0F});
        gate.FailWhen(row.fail);
        CQz200KeypadHandset handset;
        EXPECT_EQ(handset.PollEvent(), 0) << row.fail;
        EXPECT_EQ(gate.Trace().size(), row.calls) << row.fail;
    }
}

TEST_F(DeviceTest, KeypadRowsWithStartLevels0xFF)
{
    gate.SetUsb(18, {0xFF});
    gate.SetUsb(192, {0x0F});
    CQz200KeypadHandset handset;
    handset.PollEvent();
    EXPECT_EQ(TraceText(), Join({UsbR(18), UsbW(18, 0xFE), UsbR(192), UsbW(18, 0xFD), UsbR(192), UsbW(18, 0xF7),
                                 UsbR(192), UsbW(18, 0xEF), UsbR(192)}));
}

TEST_F(DeviceTest, KeypadKeyTableGivesNothingForOtherEvents)
{
    CQz200KeypadHandset handset;
    // Events outside the keypad's keys, including no event and the hook events, give key 0 without
    // any driver call.
    for (int32_t event : {-1, 10, 17, 256, 257}) {
        handset.m_nEvent = event;
        EXPECT_EQ(handset.GetKey(), 0) << event;
    }
    EXPECT_TRUE(gate.Trace().empty());
}

// One device operation: a factory, the start levels of registers 18 and 19, the operation, and the
// exact trace; every row must return 1.
struct KeypadOpRow {
    const char* name;
    std::function<std::unique_ptr<CPhoneDevice>()> make;
    std::vector<uint8_t> reg18, reg19;
    std::function<int(CPhoneDevice&)> op;
    Lines trace;
};

std::unique_ptr<CPhoneDevice> Keypad() { return std::make_unique<CQz200KeypadHandset>(); }

// Expected keypad Initialize: one trace::Gpio step per pin, for 0x20, 0x01, 0x02, 0x04, 0x08 and
// 0x10 in that order.
Lines KeypadStart()
{
    Lines out;
    for (unsigned pin : {0x20u, 0x01u, 0x02u, 0x04u, 0x08u, 0x10u}) trace::Add(out, trace::Gpio(pin, pin));
    return out;
}

// Ring(1) from 0xFF gives 0xDF, with pin 0x20 low; Ring(0) from 0x00 gives 0x20. The Ex class
// repeats the six pin steps with register 19's start bits ORed in, then rewrites 19 once more. The
// NoInit and plain classes make no call.
const KeypadOpRow kKeypadOps[] = {
    {"Ring 1 drives the ringer low", Keypad, {0xFF}, {0x00}, [](CPhoneDevice& d) { return d.Ring(1); },
     trace::Gpio(0xDF, 0x20)},
    {"Ring 0 lets it go high", Keypad, {0x00}, {0x00}, [](CPhoneDevice& d) { return d.Ring(0); },
     trace::Gpio(0x20, 0x20)},
    {"Initialize", Keypad, {0x00}, {0x00}, [](CPhoneDevice& d) { return d.Initialize(); }, KeypadStart()},
    {"NoInit Initialize", [] { return std::unique_ptr<CPhoneDevice>(new CQz200KeypadHandsetNoInit()); }, {0}, {0},
     [](CPhoneDevice& d) { return d.Initialize(); }, {}},
    {"Ex with 19 reading 0x80", [] { return std::unique_ptr<CPhoneDevice>(new CQz200KeypadHandsetEx()); }, {0x00},
     {0x80}, [](CPhoneDevice& d) { return d.Initialize(); },
     [] {
         Lines out;
         for (unsigned pin : {0x20u, 0x01u, 0x02u, 0x04u, 0x08u, 0x10u}) trace::Add(out, trace::Gpio(pin, 0x80 | pin));
         trace::Add(out, {UsbR(19), UsbW(19, 0x50)});
         return out;
     }()},
    {"Ex with 19 reading 0x3F", [] { return std::unique_ptr<CPhoneDevice>(new CQz200KeypadHandsetEx()); }, {0x00},
     {0x3F}, [](CPhoneDevice& d) { return d.Initialize(); },
     [] {
         Lines out;
         for (unsigned pin : {0x20u, 0x01u, 0x02u, 0x04u, 0x08u, 0x10u}) trace::Add(out, trace::Gpio(pin, 0x3F));
         trace::Add(out, {UsbR(19), UsbW(19, 0x7F)});
         return out;
     }()},
    {"plain handset Initialize", [] { return std::unique_ptr<CPhoneDevice>(new CQz200Handset()); }, {0}, {0},
     [](CPhoneDevice& d) { return d.Initialize(); }, {}},
};

class KeypadOps : public DeviceTest, public ::testing::WithParamInterface<KeypadOpRow> {};
KR_PRINT_ROW(KeypadOpRow)

TEST_P(KeypadOps, ResultOneAndTrace)
{
    const KeypadOpRow& row = GetParam();
    gate.SetUsb(18, row.reg18);
    gate.SetUsb(19, row.reg19);
    auto device = row.make();
    EXPECT_EQ(row.op(*device), 1);
    EXPECT_EQ(TraceText(), Join(row.trace));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeypadOps, ::testing::ValuesIn(kKeypadOps), RowName());

// The plain handset answers the same fixed defaults as a bare CPhoneDevice, shown in
// PhoneModelTest, and reaches no driver call.
TEST_F(DeviceTest, PlainHandsetAnswersDefaultsWithoutDriverCalls)
{
    CQz200Handset handset;
    EXPECT_EQ(handset.Initialize(), 1);
    EXPECT_EQ(handset.PollEvent(), 0);
    EXPECT_EQ(handset.m_nEvent, -1);
    EXPECT_EQ(handset.GetKey(), 0);
    EXPECT_EQ(handset.Ring(1), 0);
    EXPECT_EQ(handset.IsOffHook(), 1);
    EXPECT_EQ(handset.PlayTone(0, 0), 0);
    EXPECT_EQ(handset.NeedsMonitorThread(), 0);
    EXPECT_TRUE(gate.Trace().empty());
}

}  // namespace
