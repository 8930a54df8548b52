// The interface every adapter model implements, the event and key codes all
// models share, and the line switch of the gateway models.
#pragma once

#include <cstdint>

#include "device/DeviceLock.h"

// Event codes held in CPhoneDevice::m_nEvent.
enum PhoneEvent : int32_t {
    EVENT_NONE = -1,
    EVENT_DIGIT_0 = 0,  // 0 to 9: key or DTMF digit
    EVENT_DIGIT_9 = 9,
    EVENT_DTMF_ZERO = 10,  // digit 0 as the line chip's decoder numbers it
    EVENT_STAR = 11,
    EVENT_HASH = 12,
    EVENT_KEY_13 = 13,  // 13 to 16: further keys of the keypad models
    EVENT_KEY_14 = 14,
    EVENT_KEY_15 = 15,
    EVENT_KEY_16 = 16,
    EVENT_ON_HOOK = 256,
    EVENT_OFF_HOOK = 257,
};

// Key codes returned by GetKey: the desktop's virtual-key code where one
// exists; the digits are the characters '0' to '9'.
inline constexpr uint8_t KEY_NONE = 0;
inline constexpr uint8_t KEY_0 = 0x30;  // KEY_0 + n for the digit n
inline constexpr uint8_t KEY_BACK = 0x08;
inline constexpr uint8_t KEY_ENTER = 0x0D;
inline constexpr uint8_t KEY_STAR = 0x6A;
inline constexpr uint8_t KEY_HASH = 0x88;
inline constexpr uint8_t KEY_FUNC1 = 0x8A;
inline constexpr uint8_t KEY_FUNC2 = 0x8B;
inline constexpr uint8_t KEY_OFF_HOOK = 0x8E;
inline constexpr uint8_t KEY_ON_HOOK = 0x8F;

// Printable names for traces and test failures: "EVENT_OFF_HOOK",
// "KEY_HASH", "KEY_5"; "EVENT_?" / "KEY_?" for values without a name.
const char* PhoneEventName(int32_t event);
const char* KeyName(uint8_t key);

// What one read of the PSTN ringing signal tells.
enum PstnSignal : int32_t {
    PSTN_SIGNAL_UNKNOWN = -1,  // the read failed: no news either way
    PSTN_SIGNAL_QUIET = 0,
    PSTN_SIGNAL_RINGING = 1,
};
const char* PstnSignalName(int32_t signal);

// Line modes of the gateway models (SetLineMode).
inline constexpr int32_t LINE_MODE_PSTN = 0;
inline constexpr int32_t LINE_MODE_VOIP = 1;

// Base of every adapter model; never created on its own. Every operation
// that reaches the driver library holds g_deviceLock for its whole run.
class CPhoneDevice {
public:
    virtual ~CPhoneDevice() = default;

    virtual int Initialize() { return 1; }
    // Nonzero = m_nEvent holds a new event.
    virtual int PollEvent()
    {
        m_nEvent = EVENT_NONE;
        return 0;
    }
    virtual uint8_t GetKey() { return KEY_NONE; }
    virtual int Ring(int /*on*/) { return 0; }
    virtual int IsOffHook() { return 1; }
    // With `on` 0 stops whatever tone the adapter plays.
    virtual int PlayTone(int /*tone*/, int /*on*/) { return 0; }
    virtual int NeedsMonitorThread() { return 0; }
    // 1 while the adapter reports ringing on its PSTN line; the same for every
    // model. A failed read answers 0.
    virtual int IsPstnRinging() { return ReadPstnSignal() == PSTN_SIGNAL_RINGING ? 1 : 0; }
    // The ringing signal with a failed read told apart (PstnSignal).
    virtual int ReadPstnSignal();
    // 1 when the model brings a line chip up itself and that chip reads as
    // reset (it lost its configuration); reads that fail tell nothing and
    // answer 0. Takes g_deviceLock.
    virtual int LineChipLost() { return 0; }
    // 0 while the line chip this model brings up is not set up: the last
    // bring-up failed even after its retries. 1 for models without one.
    virtual int IsLineChipUp() { return 1; }

    // Telephone on the PSTN line (0) or on the computer side (1). The
    // gateway model with a line chip also remembers it for its Initialize.
    int SetLineMode(int mode);

    int32_t m_nEvent = EVENT_NONE;

protected:
    CPhoneDevice() = default;
    // Called by SetLineMode, with the device lock held, before the mode is
    // set: a model that must apply it again after a bring-up keeps it.
    virtual void RememberLineMode(int /*mode*/) {}
    CPhoneDevice(const CPhoneDevice&) = delete;
    CPhoneDevice& operator=(const CPhoneDevice&) = delete;
};

// The two-state switch of the gateway models (driver codes 22 and 23).
class CLineSwitch {
public:
    CLineSwitch() = default;
    virtual ~CLineSwitch() = default;
    CLineSwitch(const CLineSwitch&) = delete;
    CLineSwitch& operator=(const CLineSwitch&) = delete;

    // Stores `on` and issues code 23 (on) or 22 (off); returns its result.
    virtual int SetSwitch(int on);

    int32_t m_nState = 0;
};

// The variant that also drives the bridge chip's output pin 0x20 before the
// driver code, unless m_bNoGpio is set.
class CLineSwitchGpio : public CLineSwitch {
public:
    explicit CLineSwitchGpio(int noGpio) : m_bNoGpio(noGpio) {}
    int SetSwitch(int on) override;

    int32_t m_bNoGpio;
};
