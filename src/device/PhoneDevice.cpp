/*
 * Provides printable names for events, keys and PSTN signals, plus the few device operations
 * shared by every model. These operations are reading the PSTN ringing bit from the bridge chip,
 * setting the line mode and driving the gateway line switch. ReadPstnSignal and SetLineMode hold
 * g_deviceLock around their driver calls; the switch setters take no lock themselves.
 */
#include "device/PhoneDevice.h"

#include "chips/UsbBridgeRegisters.h"
#include "device/QzIpApi.h"

const char* PhoneEventName(int32_t event)
{
    static const char* const kDigits[] = {"EVENT_DIGIT_0", "EVENT_DIGIT_1", "EVENT_DIGIT_2", "EVENT_DIGIT_3",
                                          "EVENT_DIGIT_4", "EVENT_DIGIT_5", "EVENT_DIGIT_6", "EVENT_DIGIT_7",
                                          "EVENT_DIGIT_8", "EVENT_DIGIT_9"};
    // Digits map by index; the range check keeps every other event out of the array.
    if (event >= 0 && event <= 9) return kDigits[event];
    switch (event) {
    case EVENT_NONE: return "EVENT_NONE";
    case EVENT_DTMF_ZERO: return "EVENT_DTMF_ZERO";
    case EVENT_STAR: return "EVENT_STAR";
    case EVENT_HASH: return "EVENT_HASH";
    case EVENT_KEY_13: return "EVENT_KEY_13";
    case EVENT_KEY_14: return "EVENT_KEY_14";
    case EVENT_KEY_15: return "EVENT_KEY_15";
    case EVENT_KEY_16: return "EVENT_KEY_16";
    case EVENT_ON_HOOK: return "EVENT_ON_HOOK";
    case EVENT_OFF_HOOK: return "EVENT_OFF_HOOK";
    default: return "EVENT_?";
    }
}

const char* KeyName(uint8_t key)
{
    static const char* const kDigits[] = {"KEY_0", "KEY_1", "KEY_2", "KEY_3", "KEY_4",
                                          "KEY_5", "KEY_6", "KEY_7", "KEY_8", "KEY_9"};
    // KEY_0 is the character '0', so '5' (0x35) gives index 5.
    if (key >= KEY_0 && key <= KEY_0 + 9) return kDigits[key - KEY_0];
    switch (key) {
    case KEY_NONE: return "KEY_NONE";
    case KEY_BACK: return "KEY_BACK";
    case KEY_ENTER: return "KEY_ENTER";
    case KEY_STAR: return "KEY_STAR";
    case KEY_HASH: return "KEY_HASH";
    case KEY_FUNC1: return "KEY_FUNC1";
    case KEY_FUNC2: return "KEY_FUNC2";
    case KEY_OFF_HOOK: return "KEY_OFF_HOOK";
    case KEY_ON_HOOK: return "KEY_ON_HOOK";
    default: return "KEY_?";
    }
}

const char* PstnSignalName(int32_t signal)
{
    switch (signal) {
    case PSTN_SIGNAL_UNKNOWN: return "PSTN_SIGNAL_UNKNOWN";
    case PSTN_SIGNAL_QUIET: return "PSTN_SIGNAL_QUIET";
    case PSTN_SIGNAL_RINGING: return "PSTN_SIGNAL_RINGING";
    default: return "PSTN_SIGNAL_?";
    }
}

int CPhoneDevice::ReadPstnSignal()
{
    uint8_t status = 0;
    int32_t read = 0;
    {
        // Only the register read sits in the lock's scope; decoding the bit needs no driver
        // traffic.
        DeviceLockGuard lock;
        read = UsbReadReg(usb::REG_PSTN_STATUS, &status);
    }
    // The signal is active low, so the 0 of a failed read would look like
    // ringing: a failed read is no news instead.
    if (!read) return PSTN_SIGNAL_UNKNOWN;
    return (status & usb::PSTN_RING_N) == 0 ? PSTN_SIGNAL_RINGING : PSTN_SIGNAL_QUIET;
}

int CPhoneDevice::SetLineMode(int mode)
{
    DeviceLockGuard lock;
    // The model records the mode before the driver call under the same lock hold, so the mode is
    // kept even when PcpSetLineMode fails.
    RememberLineMode(mode);
    return PcpSetLineMode(mode);
}

int CLineSwitch::SetSwitch(int on)
{
    m_nState = on;
    return on ? SwitchOn() : SwitchOff();
}

int CLineSwitchGpio::SetSwitch(int on)
{
    m_nState = on;
    // The pin is set before the driver code is issued; with m_bNoGpio nonzero, only the stored
    // state and the driver code change.
    if (!m_bNoGpio) UsbSetGpio(usb::PIN_LINE_SWITCH, on);
    return on ? SwitchOn() : SwitchOff();
}
