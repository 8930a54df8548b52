/*
 * Runs the PCI adapter through its line chip registers. Each method takes the device lock itself.
 * PollEvent stores the driver's ready-made event in m_nEvent, and GetKey turns that event into a
 * key code.
 */
#include "device/models/Qz100Phone.h"

#include "chips/LineChipRegisters.h"
#include "device/QzIpApi.h"

using namespace slic;

int CQz100Phone::Initialize()
{
    DeviceLockGuard lock;
    SlicWriteReg(REG_INT_ENABLE_2, INT2_HOOK_MASK);  // hook interrupts on
    return 1;
}

int CQz100Phone::PollEvent()
{
    DeviceLockGuard lock;
    // Clearing first keeps GetKey from reporting an event left over from an earlier poll.
    m_nEvent = EVENT_NONE;
    return GetPhoneEvent(&m_nEvent);
}

uint8_t CQz100Phone::GetKey()
{
    if (m_nEvent >= EVENT_DIGIT_0 && m_nEvent <= EVENT_DIGIT_9) return static_cast<uint8_t>(KEY_0 + m_nEvent);
    switch (m_nEvent) {
    case EVENT_DTMF_ZERO: return KEY_0;
    case EVENT_STAR: return KEY_STAR;
    case EVENT_HASH: return KEY_HASH;
    // Either hook change also stops both oscillators. PlayTone takes the lock itself.
    case EVENT_ON_HOOK: PlayTone(0, 0); return KEY_ON_HOOK;
    case EVENT_OFF_HOOK: PlayTone(0, 0); return KEY_OFF_HOOK;
    default: return KEY_NONE;
    }
}

int CQz100Phone::Ring(int on)
{
    DeviceLockGuard lock;
    return SlicWriteReg(REG_LINEFEED, on ? LINEFEED_RINGING : LINEFEED_FORWARD_ACTIVE);
}

int CQz100Phone::IsOffHook()
{
    DeviceLockGuard lock;
    return (SlicReadReg(REG_HOOK_STATUS) & HOOK_LOOP_CLOSED) ? 1 : 0;
}

// Any nonzero on returns 0 without touching the chip.
int CQz100Phone::PlayTone(int /*tone*/, int on)
{
    // Only stopping is asked for; a tone is never started.
    if (on) return 0;
    DeviceLockGuard lock;
    SlicWriteReg(REG_OSC1_CONTROL, OSC_OFF);
    return SlicWriteReg(REG_OSC2_CONTROL, OSC_OFF);
}
