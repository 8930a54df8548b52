#include "device/models/Qz200NPcp.h"

#include "chips/LineChipRegisters.h"
#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"

using namespace slic;

int CQz200NPcp::Initialize()
{
    DeviceLockGuard lock;
    UsbWriteReg(usb::REG_GPIO_LEVELS, usb::PIN_SLIC_RESET);   // pin 0x08 the only output, high
    UsbWriteReg(usb::REG_GPIO_ENABLES, usb::PIN_SLIC_RESET);
    UsbWriteReg(usb::REG_PSTN_STATUS, 0x00);
    PcpPrepare();
    SetSwitch(m_nState);
    SetLineMode(m_nLineMode);  // restores the mode call control last chose
    UsbWriteReg(usb::REG_CONTROL, usb::CONTROL_GATEWAY);
    UsbWriteReg(usb::REG_LINE_CHIP_CONFIG, usb::LINE_CHIP_CONFIG_START);
    UsbWriteReg(usb::REG_CONTROL, usb::CONTROL_GATEWAY | usb::CONTROL_RUN);
    int up = BringUpSlic();
    SlicWriteReg(REG_INT_ENABLE_2, INT2_HOOK_MASK);
    // The impedance is set from what the chip holds; without a reading it
    // cannot be set, and the chip is not fit for use.
    uint8_t impedance = 0;
    if (ReadSlicRetried(REG_IMPEDANCE, impedance))
        SlicWriteReg(REG_IMPEDANCE, static_cast<uint8_t>((impedance & ~IMPEDANCE_SELECT_MASK) | IMPEDANCE_GATEWAY));
    else
        m_bSlicUp = up = 0;
    UsbSetGpio(usb::PIN_SLIC_RESET, 0);  // low pulse on pin 0x08
    UsbSetGpio(usb::PIN_SLIC_RESET, 1);
    // A chip left half set up takes no digits: the adapter is not ready.
    return up;
}

int CQz200NPcp::PollEvent()
{
    DeviceLockGuard lock;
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
    // Once the first is cleared a failure of the second would lose its
    // event, so each write-back gets a few tries.
    if (!WriteSlicRetried(REG_INT_STATUS_2, status2)) return 0;
    if (!WriteSlicRetried(REG_INT_STATUS_3, status3)) return 0;

    // The interrupt is cleared now, so the event register gets a few tries:
    // one failed transfer must not turn a lift into nothing, or into a
    // hang-up. When every try fails there is no event rather than a wrong one.
    if (status2 & INT2_HOOK_MASK) {
        uint8_t hook = 0;
        if (!ReadSlicRetried(REG_HOOK_STATUS, hook)) return 0;
        m_nEvent = (hook & HOOK_LOOP_CLOSED) ? EVENT_OFF_HOOK : EVENT_ON_HOOK;
        return 1;
    }
    if (status3 & INT3_DTMF) {
        uint8_t digit = 0;
        if (!ReadSlicRetried(REG_DTMF_DECODE, digit)) return 0;
        if (digit & DTMF_VALID) {
            const int32_t code = digit & DTMF_CODE_MASK;
            m_nEvent = code == EVENT_DTMF_ZERO ? EVENT_DIGIT_0 : code;
            return 1;
        }
    }
    return 0;
}

int CQz200NPcpBasic::Initialize()
{
    DeviceLockGuard lock;
    UsbWriteReg(usb::REG_CONTROL, usb::CONTROL_BASIC);
    UsbWriteReg(usb::REG_CONTROL, usb::CONTROL_BASIC | usb::CONTROL_RUN);
    SetSwitch(0);
    return 1;
}
