// The simulated adapter behind the driver call gate: a USB bridge chip, a
// line chip, the telephone plugged into it and, on the gateways, the PSTN
// line. It composes the chips, the bus, the dial scheduler and the event
// log; the call gate's handlers are in CallGate.cpp. One internal mutex
// makes it safe to call from several threads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "chips/Products.h"
#include "device/QzIpSysAbi.h"
#include "simadapter/BridgeChip.h"
#include "simadapter/Bus.h"
#include "simadapter/DialScheduler.h"
#include "simadapter/EventLog.h"
#include "simadapter/LineChip.h"
#include "simadapter/StatusText.h"

namespace qzsim {

// What hardware a product number stands for (chips/Products.h).
using products::Family;

inline constexpr int32_t kDefaultProduct = 50076;

struct Config {
    int32_t product = kDefaultProduct;
    bool present = true;
    uint32_t transferUs = 1000;     // time one transfer takes on the bus
    uint32_t failPercent = 0;       // transfers that fail, 0 to 100
    uint32_t seed = 1;              // of the fault dice
    uint8_t part = 0;               // line chip part number (0 to 3)
    uint8_t revision = 3;           // line chip revision (0 to 15)
    uint32_t dtmfToneMs = 100;      // one dialled key: tone, then pause
    uint32_t dtmfPauseMs = 150;
    uint32_t keyHoldMs = 120;       // keypad key held down
    uint32_t pstnRingOnMs = 1000;   // PSTN ringing cadence
    uint32_t pstnRingOffMs = 4000;

    // QZSIM_* variables; anything unreadable keeps its default.
    static Config FromEnvironment();
};

class Adapter {
public:
    using NowFn = uint64_t (*)(void* context);
    using SleepFn = void (*)(void* context, uint32_t us);

    explicit Adapter(const Config& config);

    // The driver call gate.
    int32_t Call(int32_t code, intptr_t arg, intptr_t param);

    // Operating the telephone, the line and the adapter.
    void Lift();
    void HangUp();
    // Digits, '*', '#', 'A' to 'D', paced like a person dialling. False for
    // a character that is no key.
    bool Dial(const std::string& keys);
    // A key of the keypad handset: "0".."9", "star", "hash", "func1",
    // "func2", "enter", "back" (also "*" and "#").
    bool PressKey(const std::string& name);
    void SetPstnRinging(bool on);
    void SetPstnLineBusy(bool busy);
    void Unplug();
    // 0 keeps the product number.
    void Plug(int32_t product);
    void ResetChip();
    void SetFailPercent(uint32_t percent);
    void SetTransferUs(uint32_t us);
    // Time source in ms, and what a transfer waits with (nullptr: real).
    void SetClock(NowFn now, void* context);
    void SetSleeper(SleepFn sleep, void* context);

    // Runs what is due (paced keys, cadence changes). Called by every entry.
    void Tick();

    // A thread that calls Tick only when something needs it (the control
    // server) waits for the time WaitPlan gives and is woken through `wake`
    // when something falls due sooner, and, with `events`, when an event is
    // logged. `wake` is called with the adapter locked and must not block.
    using WakeFn = void (*)(void* context);
    void SetWaker(WakeFn wake, void* context);
    // How long the waiter may sleep, in ms of the adapter's clock (-1: until
    // woken; 0: at once, since events after `seenSeq` are there to read).
    int64_t WaitPlan(uint64_t seenSeq, bool events);

    // A text command as the control socket takes it; the reply lines.
    // `ok` tells whether the command was understood and done.
    std::string Command(const std::string& line, bool* ok = nullptr);

    Status GetStatus();
    std::string StatusText();

    // Events after `afterSeq`, each as one line with its time stamp; returns
    // the sequence number of the last one (afterSeq when none is new).
    uint64_t ReadEvents(uint64_t afterSeq, std::vector<std::string>* out);

    // Inspection for tests.
    uint8_t SlicReg(int reg);
    uint16_t SlicIndirect(int reg);
    uint8_t BridgeReg(int reg);

private:
    struct Post {
        uint32_t message = 0;
        int32_t product = 0;
    };

    uint64_t NowLocked() const;
    void Log(const std::string& text);
    void RunDueLocked(uint64_t now);
    void CheckTransitionsLocked(uint64_t now);
    void ResetHardwareLocked();
    void UpdateLoopLocked();
    bool HasRelay() const;
    bool HasPstn() const;
    bool HasLineChipForProgram() const;
    // The driver, not the program, starts this adapter (its bridge pins).
    bool DriverRunsAdapter() const;
    // The driver keeps the line chip configured.
    bool DriverRunsChip() const;
    void DriverStartLocked();
    bool PstnRingSignalLocked(uint64_t now) const;
    bool LineInUseLocked() const;
    bool BellLocked(uint64_t now) const;
    void DeliverPosts(const std::vector<Post>& posts);
    // When Tick has something to do next (UINT64_MAX: nothing).
    uint64_t NextDueLocked(uint64_t now) const;
    // Wakes the waiter if something falls due before the time it waits for.
    void WakeIfSoonerLocked();
    void WakeLocked();

    // The call gate (CallGate.cpp).
    int32_t UsbTransferLocked(intptr_t param);
    BridgeInputs BridgeInputsLocked(int reg);
    int32_t SlicReadLocked(intptr_t arg, intptr_t param);
    int32_t SlicWriteLocked(intptr_t arg, intptr_t param);
    int32_t SlicWriteIndirectLocked(intptr_t arg, intptr_t param);
    int32_t GetPhoneEventLocked(intptr_t param);
    int32_t SelectAudioDeviceLocked(intptr_t param);
    int32_t OpenMixerLocked(intptr_t param);

    void ScheduleLocked(uint64_t dueMs, std::function<void()> action);
    void KeyDownLocked(int index, uint64_t now);
    void KeyUpLocked();

    std::recursive_mutex m_mutex;
    std::recursive_mutex m_postMutex;  // held while a message is posted; code 17 waits for it
    Config m_config;
    Family m_family;
    bool m_present;
    LineChip m_slic;
    BridgeChip m_bridge;
    Bus m_bus;
    DialScheduler m_dial;
    EventLog m_events;
    bool m_offHook = false;
    bool m_pstnRinging = false;
    uint64_t m_pstnRingStartMs = 0;
    bool m_pstnForcedBusy = false;
    int32_t m_lineMode = LINE_MODE_UNSET;
    int32_t m_switch = -1;
    std::deque<int32_t> m_phoneEvents;  // code 7
    int32_t m_lastInjectedKey = 0;
    uint32_t m_injectedKeys = 0;
    bool m_lastBell = false;
    bool m_lastConfigured = false;
    QzWindowSink* m_sink = nullptr;
    std::vector<Post> m_pendingPosts;
    NowFn m_now = nullptr;
    void* m_nowContext = nullptr;
    WakeFn m_wake = nullptr;
    void* m_wakeContext = nullptr;
    bool m_waiterAsleep = false;     // since WaitPlan, not woken yet
    bool m_waiterEvents = false;     // an event wakes it
    uint64_t m_waiterDueMs = 0;      // it wakes by itself at this time
};

}  // namespace qzsim
