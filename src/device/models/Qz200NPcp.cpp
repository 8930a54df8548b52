#include "device/models/Qz200NPcp.h"

#include "device/QzIpApi.h"
#include "device/SlicRegisters.h"
#include "device/UsbBridgeRegisters.h"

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
    InitializeSlic(m_nPcmSelect);
    SlicWriteReg(REG_INT_ENABLE_2, INT2_ENABLE_HOOK);
    const uint8_t impedance = SlicReadReg(REG_IMPEDANCE);
    SlicWriteReg(REG_IMPEDANCE, static_cast<uint8_t>((impedance & ~IMPEDANCE_SELECT_MASK) | IMPEDANCE_GATEWAY));
    UsbSetGpio(usb::PIN_SLIC_RESET, 0);  // low pulse on pin 0x08
    UsbSetGpio(usb::PIN_SLIC_RESET, 1);
    return 1;
}

int CQz200NPcp::PollEvent()
{
    DeviceLockGuard lock;
    m_nEvent = EVENT_NONE;
    uint8_t levels = 0;
    if (!UsbReadReg(usb::REG_GPIO_LEVELS, &levels)) return 0;
    if (levels & usb::PIN_SLIC_IRQ_N) return 0;

    const uint8_t status2 = SlicReadReg(REG_INT_STATUS_2);
    const uint8_t status3 = SlicReadReg(REG_INT_STATUS_3);
    if (!SlicWriteReg(REG_INT_STATUS_2, status2)) return 0;
    if (!SlicWriteReg(REG_INT_STATUS_3, status3)) return 0;

    if (status2 & INT2_HOOK_MASK) {
        m_nEvent = (SlicReadReg(REG_HOOK_STATUS) & HOOK_LOOP_CLOSED) ? EVENT_OFF_HOOK : EVENT_ON_HOOK;
        return 1;
    }
    if (status3 & INT3_DTMF) {
        const uint8_t digit = SlicReadReg(REG_DTMF_DECODE);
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
