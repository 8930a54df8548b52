#include "device/models/Qz200Phone.h"

#include "chips/LineChipRegisters.h"
#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"

using namespace slic;

const IndirectRegisterInit g_indirectRegisterTable[kIndirectRegisterCount] = {
    {0, "DTMF_ROW_0_PEAK", 0x55C2},
    {1, "DTMF_ROW_1_PEAK", 0x51E6},
    {2, "DTMF_ROW2_PEAK", 0x4B85},
    {3, "DTMF_ROW3_PEAK", 0x4937},
    {4, "DTMF_COL1_PEAK", 0x3333},
    {5, "DTMF_FWD_TWIST", 0x0202},
    {6, "DTMF_RVS_TWIST", 0x0202},
    {7, "DTMF_ROW_RATIO_TRES", 0x0198},
    {8, "DTMF_COL_RATIO_TRES", 0x0198},
    {9, "DTMF_ROW_2ND_ARM", 0x0611},
    {10, "DTMF_COL_2ND_ARM", 0x0202},
    {11, "DTMF_PWR_MIN_TRES", 0x00E5},
    {12, "DTMF_OT_LIM_TRES", 0x0A1C},
    {13, "OSC1_COEF", 0x7B30},
    {14, "OSC1X", 0x0063},
    {15, "OSC1Y", 0x0000},
    {16, "OSC2_COEF", 0x7870},
    {17, "OSC2X", 0x007D},
    {18, "OSC2Y", 0x0000},
    {19, "RING_V_OFF", 0x0000},
    {20, "RING_OSC", 0x7EF0},
    {21, "RING_X", 0x0185},
    {22, "RING_Y", 0x0000},
    {23, "PULSE_ENVEL", 0x2000},
    {24, "PULSE_X", 0x2000},
    {25, "PULSE_Y", 0x0000},
    {26, "RECV_DIGITAL_GAIN", 0x2000},
    {27, "XMIT_DIGITAL_GAIN", 0x4000},
    {28, "LOOP_CLOSE_TRES", 0x1000},
    {29, "RING_TRIP_TRES", 0x3600},
    {30, "COMMON_MIN_TRES", 0x1000},
    {31, "COMMON_MAX_TRES", 0x0200},
    {32, "PWR_ALARM_Q1Q2", 0x07C0},
    {33, "PWR_ALARM_Q3Q4", 0x2600},
    {34, "PWR_ALARM_Q5Q6", 0x1B80},
    {35, "LOOP_CLOSURE_FILTER", 0x8000},
    {36, "RING_TRIP_FILTER", 0x0320},
    {37, "TERM_LP_POLE_Q1Q2", 0x008C},
    {38, "TERM_LP_POLE_Q3Q4", 0x0100},
    {39, "TERM_LP_POLE_Q5Q6", 0x0010},
    {40, "CM_BIAS_RINGING", 0x0C00},
    {41, "DCDC_MIN_V", 0x0C00},
    {42, "DCDC_XTRA", 0x1000},
};

const IndirectRegisterWrite g_extraIndirectRegisters[kExtraIndirectCount] = {
    {43, 0x1000}, {99, 0x00DA}, {100, 0x6B60}, {101, 0x0074},
    {102, 0x79C0}, {103, 0x1120}, {104, 0x3BE0}, {97, 0x0000},
};

namespace {

struct DirectRegisterWrite {
    uint8_t reg;
    uint8_t value;
};

// Ringing cadence and feed set-up ahead of the table load; every write must
// succeed.
const DirectRegisterWrite kSlicSetup[] = {
    {REG_AUTO_MANUAL, AUTO_MANUAL_DEFAULT},
    {REG_RING_OSC_CONTROL, RING_TIMERS_ON},
    {REG_VBATH, VBATH_DEFAULT},
    {REG_RING_ACTIVE_LO, RING_ACTIVE_COUNTS & 0xFF},
    {REG_RING_ACTIVE_HI, RING_ACTIVE_COUNTS >> 8},
    {REG_RING_INACTIVE_LO, RING_INACTIVE_COUNTS & 0xFF},
    {REG_RING_INACTIVE_HI, RING_INACTIVE_COUNTS >> 8},
    {REG_AUDIO_LOOPBACK, 0x00},
};

// PCM slots and interrupts after the calibration (the PCM mode goes first);
// every write must succeed.
const DirectRegisterWrite kSlicFinish[] = {
    {REG_PCM_TX_START_LO, 0},
    {REG_PCM_TX_START_HI, 0},
    {REG_PCM_RX_START_LO, 0},
    {REG_PCM_RX_START_HI, 0},
    {REG_AUDIO_LOOPBACK, 0},
    {REG_INT_STATUS_1, INT_CLEAR_ALL},
    {REG_INT_STATUS_2, INT_CLEAR_ALL},
    {REG_INT_STATUS_3, INT_CLEAR_ALL},
    {REG_INT_ENABLE_1, INT_ENABLE_NONE},
    {REG_INT_ENABLE_2, INT2_LOOP_CLOSURE},
    {REG_INT_ENABLE_3, INT3_DTMF},
};

bool WriteIndirectRetried(uint8_t reg, uint16_t value)
{
    for (int i = 0; i < CQz200Phone::kTransferAttempts; ++i)
        if (SlicWriteIndirect(reg, value)) return true;
    return false;
}

template <size_t N>
bool WriteAll(const DirectRegisterWrite (&sequence)[N])
{
    for (const auto& w : sequence)
        if (!CQz200Phone::WriteSlicRetried(w.reg, w.value)) return false;
    return true;
}

uint8_t PartNumber(uint8_t id) { return static_cast<uint8_t>((id & ID_PART_MASK) >> ID_PART_SHIFT); }

// Polls without pause: the driver calls set the pace.
constexpr int kBatteryExtraReads = 10;
constexpr int kCalibrationExtraReads = 1000;
constexpr uint32_t kLeakPauseMs = 1000;
constexpr uint32_t kManualStepSettleMs = 40;
constexpr uint32_t kRecoveryRecheckMs = 50;
constexpr uint32_t kHookSettleMs = 50;

// Reads `reg` until `done(value)`, at most 1 + extraReads times; true when
// it got there. A failed read is not taken as done: its 0 would end every
// wait here at once.
template <typename Done>
bool PollSlic(uint8_t reg, int extraReads, Done done)
{
    for (int i = 0; i <= extraReads; ++i) {
        uint8_t value = 0;
        if (SlicReadRegChecked(reg, &value) && done(value)) return true;
    }
    return false;
}

// Steps a manual calibration value down from 31 until `sense` reads 0; a
// sense register that cannot be read has not settled.
void ManualCalibrationStep(uint8_t gainReg, uint8_t senseReg)
{
    for (int v = CAL_MANUAL_STEP_FIRST; v >= 1; --v) {
        SlicWriteReg(gainReg, static_cast<uint8_t>(v));
        platform::Sleep(kManualStepSettleMs);
        uint8_t sense = 0;
        if (SlicReadRegChecked(senseReg, &sense) && sense == 0) break;
    }
}

}  // namespace

void CQz200Phone::StartBridge()
{
    UsbWriteReg(usb::REG_GPIO_LEVELS, 0x00);                      // every output low
    UsbWriteReg(usb::REG_GPIO_ENABLES, usb::PIN_PHONE_HELD_LOW);  // only pin 0x40 an output
    UsbWriteReg(usb::REG_CONTROL, usb::CONTROL_PHONE);
    UsbWriteReg(usb::REG_LINE_CHIP_CONFIG, usb::LINE_CHIP_CONFIG_START);
    UsbWriteReg(usb::REG_CONTROL, usb::CONTROL_PHONE | usb::CONTROL_RUN);
}

int CQz200Phone::BringUpSlic()
{
    int up = 0;
    for (int i = 0; i < kBringUpAttempts && !up; ++i) up = InitializeSlic(m_nPcmSelect);
    m_bSlicUp = up;
    return up;
}

int CQz200Phone::Initialize()
{
    DeviceLockGuard lock;
    StartBridge();
    const int up = BringUpSlic();
    SlicWriteReg(REG_INT_ENABLE_2, INT2_HOOK_MASK);
    UsbSetGpio(usb::PIN_PHONE_OUT_A, 1);
    UsbSetGpio(usb::PIN_PHONE_OUT_B, 1);
    // A chip left half set up takes no digits: the adapter is not ready.
    return up;
}

bool CQz200Phone::ReadSlicRetried(uint8_t reg, uint8_t& value)
{
    for (int i = 0; i < kTransferAttempts; ++i)
        if (SlicReadRegChecked(reg, &value)) return true;
    return false;
}

bool CQz200Phone::WriteSlicRetried(uint8_t reg, uint8_t value)
{
    for (int i = 0; i < kTransferAttempts; ++i)
        if (SlicWriteReg(reg, value)) return true;
    return false;
}

bool CQz200Phone::SlicReadsAsReset()
{
    uint8_t loopback = 0;
    uint8_t linefeed = 0;
    const bool loopbackRead = SlicReadRegChecked(REG_AUDIO_LOOPBACK, &loopback) != 0;
    const bool linefeedRead = SlicReadRegChecked(REG_LINEFEED, &linefeed) != 0;
    return (loopbackRead && loopback == LOOPBACK_RESET_VALUE) || (linefeedRead && linefeed == LINEFEED_OPEN);
}

int CQz200Phone::LineChipLost()
{
    DeviceLockGuard lock;
    return SlicReadsAsReset() ? 1 : 0;
}

int CQz200Phone::PollEvent()
{
    DeviceLockGuard lock;

    // A chip that was reset behind our back reads 2 in register 8 or has its
    // line feed open; look again after 50 ms before bringing it up anew.
    if (SlicReadsAsReset()) {
        platform::Sleep(kRecoveryRecheckMs);
        if (SlicReadsAsReset()) Initialize();
    }

    m_nEvent = EVENT_NONE;
    uint8_t levels = 0;
    if (!UsbReadReg(usb::REG_GPIO_LEVELS, &levels)) return 0;
    if (levels & usb::PIN_SLIC_IRQ_N) return 0;

    // Status that cannot be read is not written back: the interrupt stays
    // pending and is seen in the next pass.
    uint8_t status2 = 0;
    uint8_t status3 = 0;
    if (!ReadSlicRetried(REG_INT_STATUS_2, status2)) return 0;
    if (!ReadSlicRetried(REG_INT_STATUS_3, status3)) return 0;
    const bool hookChange = (status2 & INT2_HOOK_MASK) != 0;
    const bool dtmf = !hookChange && (status3 & INT3_DTMF) != 0;
    uint8_t digit = 0;
    if (hookChange)
        Ring(0);  // the bell stops as soon as the hook changes
    else if (dtmf && !ReadSlicRetried(REG_DTMF_DECODE, digit))
        return 0;  // the digit stays pending while its tone lasts

    // Writing the reported bits back clears exactly those interrupts. Once
    // the first is cleared a failure of the second would lose its event, so
    // each gets a few tries.
    if (!WriteSlicRetried(REG_INT_STATUS_2, status2)) return 0;
    if (!WriteSlicRetried(REG_INT_STATUS_3, status3)) return 0;

    if (hookChange) {
        platform::Sleep(kHookSettleMs);
        // A hook bit that cannot be read gives no event rather than a wrong one.
        uint8_t hook = 0;
        if (!ReadSlicRetried(REG_HOOK_STATUS, hook)) return 0;
        m_nEvent = (hook & HOOK_LOOP_CLOSED) ? EVENT_OFF_HOOK : EVENT_ON_HOOK;
        return 1;
    }
    if (dtmf && (digit & DTMF_VALID)) {
        const int32_t code = digit & DTMF_CODE_MASK;
        m_nEvent = code == EVENT_DTMF_ZERO ? EVENT_DIGIT_0 : code;
        return 1;
    }
    return 0;
}

uint8_t CQz200Phone::TranslateEvent(int32_t& report)
{
    report = KEY_REPORT_NONE;
    if (m_nEvent >= EVENT_DIGIT_0 && m_nEvent <= EVENT_DIGIT_9) {
        report = m_nEvent + 1;
        return static_cast<uint8_t>(KEY_0 + m_nEvent);
    }
    switch (m_nEvent) {
    case EVENT_STAR:
        report = KEY_REPORT_STAR;
        return KEY_STAR;
    case EVENT_HASH:
        report = KEY_REPORT_HASH;
        return KEY_HASH;
    case EVENT_ON_HOOK:
        PlayTone(0, 0);
        report = KEY_REPORT_ON_HOOK;
        return KEY_ON_HOOK;
    case EVENT_OFF_HOOK:
        PlayTone(0, 0);
        report = KEY_REPORT_OFF_HOOK;
        return KEY_OFF_HOOK;
    default:
        return KEY_NONE;
    }
}

uint8_t CQz200Phone::GetKey()
{
    PlayTone(0, 0);
    int32_t report = KEY_REPORT_NONE;
    return TranslateEvent(report);
}

int CQz200Phone::Ring(int on)
{
    DeviceLockGuard lock;
    SlicWriteReg(REG_RING_OSC_CONTROL, on ? RING_TIMERS_ON : RING_TIMERS_OFF);
    return SlicWriteReg(REG_LINEFEED, on ? LINEFEED_RINGING : LINEFEED_FORWARD_ACTIVE);
}

int CQz200Phone::IsOffHook()
{
    DeviceLockGuard lock;
    return (SlicReadReg(REG_HOOK_STATUS) & HOOK_LOOP_CLOSED) ? 1 : 0;
}

int CQz200Phone::PlayTone(int /*tone*/, int on)
{
    // Only stopping is asked for; a tone is never started.
    if (on) return 0;
    DeviceLockGuard lock;
    SlicWriteReg(REG_OSC1_CONTROL, OSC_OFF);
    return SlicWriteReg(REG_OSC2_CONTROL, OSC_OFF);
}

int CQz200Phone::LoadIndirectRegisters()
{
    for (const auto& entry : g_indirectRegisterTable)
        if (!WriteIndirectRetried(static_cast<uint8_t>(entry.index), entry.value)) return 0;
    for (const auto& extra : g_extraIndirectRegisters) SlicWriteIndirect(extra.reg, extra.value);
    return 1;
}

int CQz200Phone::InitializeSlic(int pcmSelect)
{
    if (!WriteAll(kSlicSetup)) return 0;
    if (!LoadIndirectRegisters()) return 0;

    // An identity that cannot be read would pass as revision 0, part 0.
    uint8_t id = 0;
    if (!ReadSlicRetried(REG_ID, id)) return 0;
    const uint8_t revision = id & ID_REVISION_MASK;
    if (!ReadSlicRetried(REG_ID, id)) return 0;
    const uint8_t part = PartNumber(id);
    if (!WriteSlicRetried(REG_BATTERY_FEED, BATTERY_FEED_TRACK)) return 0;
    if (revision <= REVISION_NEEDS_CM_FIX) SlicWriteReg(REG_COMMON_MODE, COMMON_MODE_OLD_REVISION);
    if (part != PART_SI3210 && part != PART_SI3211) return 0;

    PowerUp();
    PowerLeakTest();
    PowerUp();
    if (!Calibrate()) return 0;

    if (!WriteIndirectRetried(IREG_PCM_GAIN, 0)) return 0;
    if (!WriteSlicRetried(REG_PCM_MODE, pcmSelect ? PCM_MODE_SELECT_1 : PCM_MODE_SELECT_0)) return 0;
    if (!WriteAll(kSlicFinish)) return 0;
    return 1;
}

int CQz200Phone::PowerUp()
{
    const bool si3211 = PartNumber(SlicReadReg(REG_ID)) == PART_SI3211;
    if (si3211) {
        SlicWriteReg(REG_DCDC_PWM_PERIOD, 0x60);
        SlicWriteReg(REG_DCDC_SWITCH_DELAY, 0x38);
    } else {
        SlicWriteReg(REG_DCDC_SWITCH_DELAY, 0x19);
        SlicWriteReg(REG_DCDC_PWM_PERIOD, 0xFF);
    }
    SlicWriteReg(REG_POWER_DOWN, POWER_DOWN_NONE);

    // Wait for the battery voltage to come up; go on regardless.
    PollSlic(REG_BATTERY_SENSE, kBatteryExtraReads, [](uint8_t v) { return v >= BATTERY_UP; });

    if (si3211)
        SlicWriteReg(REG_DCDC_PWM_PERIOD, 0xE0);
    else
        SlicWriteReg(REG_DCDC_SWITCH_DELAY, 0x99);  // start the converter's calibration

    const bool settled = PollSlic(REG_DCDC_SWITCH_DELAY, kCalibrationExtraReads,
                                  [](uint8_t v) { return (v & DCDC_CALIBRATING) == 0; });
    return settled ? 1 : 0;
}

int CQz200Phone::PowerLeakTest()
{
    SlicWriteReg(REG_LINEFEED, LINEFEED_OPEN);
    SlicWriteReg(REG_POWER_DOWN, POWER_DOWN_DCDC);
    platform::Sleep(kLeakPauseMs);
    return SlicReadReg(REG_BATTERY_SENSE) >= BATTERY_LEAK_MIN ? 1 : 0;
}

int CQz200Phone::Calibrate()
{
    auto calibrationDone = [](uint8_t v) { return v == 0; };

    SlicWriteReg(REG_INT_ENABLE_1, INT_ENABLE_NONE);
    SlicWriteReg(REG_INT_ENABLE_2, INT_ENABLE_NONE);
    SlicWriteReg(REG_INT_ENABLE_3, INT_ENABLE_NONE);
    SlicWriteReg(REG_LINEFEED, LINEFEED_OPEN);

    SlicWriteReg(REG_CAL_CONTROL_2, CAL2_AUTO_MASKS);
    SlicWriteReg(REG_CAL_CONTROL_1, CAL1_START_AUTO);
    PollSlic(REG_CAL_CONTROL_1, kCalibrationExtraReads, calibrationDone);

    for (uint8_t reg = IREG_CAL_FIRST; reg <= IREG_CAL_LAST; ++reg) SlicWriteIndirect(reg, 0);
    SlicWriteReg(REG_CAL_MANUAL_RING, CAL_MANUAL_START);
    SlicWriteReg(REG_CAL_MANUAL_TIP, CAL_MANUAL_START);
    ManualCalibrationStep(REG_CAL_MANUAL_RING, REG_CAL_SENSE_RING);
    ManualCalibrationStep(REG_CAL_MANUAL_TIP, REG_CAL_SENSE_TIP);

    SlicWriteReg(REG_LINEFEED, LINEFEED_FORWARD_ACTIVE);
    SlicWriteReg(REG_LINEFEED, LINEFEED_OPEN);

    SlicWriteReg(REG_INT_ENABLE_3, INT3_CAL);
    SlicWriteReg(REG_CAL_CONTROL_2, CAL2_LONGITUDINAL);
    SlicWriteReg(REG_CAL_CONTROL_1, CAL1_START_LONGITUDINAL);
    PollSlic(REG_CAL_CONTROL_1, kCalibrationExtraReads, calibrationDone);

    SlicWriteReg(REG_INT_ENABLE_1, INT_ENABLE_ALL);
    SlicWriteReg(REG_INT_ENABLE_2, INT_ENABLE_ALL);
    SlicWriteReg(REG_INT_ENABLE_3, INT_ENABLE_ALL);
    SlicWriteReg(REG_LINEFEED, LINEFEED_FORWARD_ACTIVE);
    return 1;
}
