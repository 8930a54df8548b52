/*
 * Simulates an attached telephone adapter for the driver: the line chip, the bridge, the bus, the
 * hook, the keypad, DTMF dialling and the PSTN line, all behind m_mutex. Each public call locks,
 * runs the dial actions now due, changes state, then lets CheckTransitionsLocked log edges such as
 * the bell. Messages to the window are queued in m_pendingPosts and handed out by DeliverPosts
 * only after m_mutex is released. A waiter thread calls WaitPlan to learn how long it may sleep;
 * Log, scheduling and a clock change call the waker when something comes due sooner.
 */
#include "simadapter/Adapter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "simadapter/ControlCommands.h"

namespace qzsim {

namespace {

// Once more than 64 phone events are held, the oldest are dropped.
constexpr size_t kPhoneEventKeep = 64;
// Above 255, so hook events never match a DTMF code, which Dial pushes as a uint8_t.
constexpr int32_t EVENT_ON_HOOK = 256;
constexpr int32_t EVENT_OFF_HOOK = 257;

// Whether `model` serves the product.
bool IsModel(int32_t product, products::Model model)
{
    // An unknown product matches no model.
    const products::Product* p = products::Find(product);
    return p && p->model == model;
}

template <typename T>
void EnvNumber(const char* name, long min, long max, T* field)
{
    long v = 0;
    // The field keeps its default unless ReadNumber accepts the variable within [min, max].
    if (ReadNumber(std::getenv(name), min, max, &v)) *field = static_cast<T>(v);
}

uint64_t SteadyMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Config Config::FromEnvironment()
{
    Config c;
    EnvNumber("QZSIM_PRODUCT", 0, 0x7FFFFFFF, &c.product);
    EnvNumber("QZSIM_TRANSFER_US", 0, 1000000, &c.transferUs);
    EnvNumber("QZSIM_FAIL_PERCENT", 0, 100, &c.failPercent);
    EnvNumber("QZSIM_SEED", 0, 0x7FFFFFFF, &c.seed);
    EnvNumber("QZSIM_PART", 0, 3, &c.part);
    EnvNumber("QZSIM_REVISION", 0, 15, &c.revision);
    EnvNumber("QZSIM_DTMF_MS", 40, 5000, &c.dtmfToneMs);
    EnvNumber("QZSIM_DTMF_PAUSE_MS", 40, 5000, &c.dtmfPauseMs);
    long absent = 0;
    // QZSIM_ABSENT=1 makes the adapter start unplugged; 0 makes it present.
    if (ReadNumber(std::getenv("QZSIM_ABSENT"), 0, 1, &absent)) c.present = absent == 0;
    return c;
}

Adapter::Adapter(const Config& config)
    : m_config(config),
      m_family(products::FamilyOf(config.product)),
      m_present(config.present),
      m_slic(config.part, config.revision),
      m_bridge([this](const std::string& text) { Log(text); }),
      m_bus(config.transferUs, config.failPercent, config.seed)
{
    // Runs without the lock because no other thread can reach the adapter yet. m_lastConfigured is
    // then set so a chip the driver configured at reset is not logged as a transition.
    ResetHardwareLocked();
    m_lastConfigured = m_slic.Configured();
}

// ---- time, events, faults ----------------------------------------------

uint64_t Adapter::NowLocked() const
{
    // An injected clock replaces the steady clock, so tests can step time by hand.
    return m_now ? m_now(m_nowContext) : SteadyMs();
}

void Adapter::SetClock(NowFn now, void* context)
{
    std::lock_guard lock(m_mutex);
    m_now = now;
    m_nowContext = context;
    // Due times are measured against the new clock, so a sleeping waiter is woken to plan again.
    if (m_waiterAsleep) WakeLocked();  // what it waits for is timed anew
}

void Adapter::SetSleeper(SleepFn sleep, void* context)
{
    std::lock_guard lock(m_mutex);
    m_bus.SetSleeper(sleep, context);
}

// Expects m_mutex held, since the bridge's callback and the locked methods call it. It wakes the
// waiter only when that waiter asked to be woken for events.
void Adapter::Log(const std::string& text)
{
    m_events.Append(text);
    if (m_waiterAsleep && m_waiterEvents) WakeLocked();
}

void Adapter::SetWaker(WakeFn wake, void* context)
{
    std::lock_guard lock(m_mutex);
    m_wake = wake;
    m_wakeContext = context;
    // A new waker has no sleeper yet.
    m_waiterAsleep = false;
}

// Returns 0 when new events already wait, -1 when nothing is due, otherwise the milliseconds until
// the next due time. Example: now 1000 and due 1250 give 250. It records the due time so later
// changes can tell whether they come sooner.
int64_t Adapter::WaitPlan(uint64_t seenSeq, bool events)
{
    std::lock_guard lock(m_mutex);
    if (events && m_events.LastSeq() != seenSeq) return 0;
    const uint64_t now = NowLocked();
    const uint64_t due = NextDueLocked(now);
    m_waiterAsleep = true;
    m_waiterEvents = events;
    m_waiterDueMs = due;
    if (due == UINT64_MAX) return -1;
    return due > now ? static_cast<int64_t>(std::min<uint64_t>(due - now, INT64_MAX)) : 0;
}

// The earliest of the dial queue, the held key's release, the bell's next edge and the PSTN ring's
// next edge. Example with on 2000 and off 4000 (period 6000) and ringing from 0: at 7000 the phase
// is 1000, in the on part, so ringing is due to stop at 8000; at 9000 the phase is 3000, so it is
// due to start again at 12000.
uint64_t Adapter::NextDueLocked(uint64_t now) const
{
    uint64_t due = m_dial.NextDue();
    if (m_bridge.Keypad().Down()) due = std::min(due, m_bridge.Keypad().ReleaseMs());
    if (!m_present) return due;
    // The bell follows a cadence: its edges are logged as they pass.
    due = std::min(due, m_slic.NextBellChangeMs(now));
    if (m_pstnRinging && HasPstn()) {
        const uint64_t on = m_config.pstnRingOnMs;
        const uint64_t period = on + m_config.pstnRingOffMs;
        if (period != 0) {
            // max keeps the unsigned subtraction from wrapping if the clock reads before the ring
            // started.
            const uint64_t start = std::max(now, m_pstnRingStartMs);
            const uint64_t phase = (start - m_pstnRingStartMs) % period;
            due = std::min(due, start + (phase < on ? on - phase : period - phase));
        }
    }
    return due;
}

void Adapter::WakeIfSoonerLocked()
{
    // Wakes only when the new due time is earlier than the one the waiter sleeps toward.
    if (m_waiterAsleep && NextDueLocked(NowLocked()) < m_waiterDueMs) WakeLocked();
}

void Adapter::WakeLocked()
{
    // Cleared first, so no second wake is sent until the waiter calls WaitPlan again.
    m_waiterAsleep = false;
    if (m_wake) m_wake(m_wakeContext);
}

uint64_t Adapter::ReadEvents(uint64_t afterSeq, std::vector<std::string>* out)
{
    std::lock_guard lock(m_mutex);
    return m_events.Read(afterSeq, out);
}

void Adapter::SetFailPercent(uint32_t percent)
{
    std::lock_guard lock(m_mutex);
    Log("fault: " + std::to_string(m_bus.SetFailPercent(percent)) + "% of transfers fail");
}

void Adapter::SetTransferUs(uint32_t us)
{
    std::lock_guard lock(m_mutex);
    m_bus.SetTransferUs(us);
}

void Adapter::ScheduleLocked(uint64_t dueMs, std::function<void()> action)
{
    m_dial.Schedule(dueMs, std::move(action));
    WakeIfSoonerLocked();
}

void Adapter::RunDueLocked(uint64_t now)
{
    m_dial.RunDue(now);
}

void Adapter::Tick()
{
    // Posts are swapped out under the lock and delivered after it is released, so a sink that
    // calls back into the adapter does not block on m_mutex.
    std::vector<Post> posts;
    {
        std::lock_guard lock(m_mutex);
        const uint64_t now = NowLocked();
        RunDueLocked(now);
        CheckTransitionsLocked(now);
        posts.swap(m_pendingPosts);
    }
    DeliverPosts(posts);
}

// ---- what the hardware is ------------------------------------------------

bool Adapter::HasRelay() const
{
    return m_family == Family::LINE_CHIP_GATEWAY || m_family == Family::BASIC_GATEWAY;
}

bool Adapter::HasPstn() const { return HasRelay(); }

// An unknown family counts as having a line chip, so its chip is left for the program to
// configure.
bool Adapter::HasLineChipForProgram() const
{
    return m_family == Family::LINE_CHIP_PHONE || m_family == Family::LINE_CHIP_GATEWAY ||
           m_family == Family::UNKNOWN;
}

bool Adapter::DriverRunsAdapter() const
{
    // The models that leave the start to the driver.
    return IsModel(m_config.product, products::Model::Qz200PhoneNoInit) ||
           IsModel(m_config.product, products::Model::Qz200KeypadHandsetNoInit);
}

bool Adapter::DriverRunsChip() const
{
    return !HasLineChipForProgram() || DriverRunsAdapter();
}

void Adapter::DriverStartLocked()
{
    using namespace usb;
    if (IsModel(m_config.product, products::Model::Qz200PhoneNoInit)) {
        // As a line-chip phone adapter is left after its start: control
        // register running, line chip configured, pins 0x08 and 0x10 driven high,
        // 0x40 driven low, the interrupt request an input.
        m_bridge.Set(REG_CONTROL, CONTROL_PHONE | CONTROL_RUN);
        m_bridge.Set(REG_LINE_CHIP_CONFIG, LINE_CHIP_CONFIG_START);
        m_bridge.Set(REG_GPIO_LEVELS, PIN_PHONE_OUT_A | PIN_PHONE_OUT_B);
        m_bridge.Set(REG_GPIO_ENABLES, PIN_PHONE_OUT_A | PIN_PHONE_OUT_B | PIN_PHONE_HELD_LOW);
    } else if (IsModel(m_config.product, products::Model::Qz200KeypadHandsetNoInit)) {
        // Ringer off and the four rows and pin 0x04 driven high, so that a
        // scan can drive one row low at a time.
        constexpr uint8_t pins = PIN_ROW1 | PIN_ROW2 | PIN_KEYPAD_HELD_HIGH | PIN_ROW3 | PIN_ROW4 | PIN_RINGER_N;
        m_bridge.Set(REG_GPIO_LEVELS, pins);
        m_bridge.Set(REG_GPIO_ENABLES, pins);
    }
}

// The order matters: the chip is reset before the driver configures it. m_offHook is kept, so
// UpdateLoopLocked applies the present hook state to the fresh chip.
void Adapter::ResetHardwareLocked()
{
    m_bridge.Reset(m_family);
    m_slic.Reset();
    // Adapters whose program never brings the line chip (or the adapter) up
    // have it run by the driver: configured, forward active.
    if (DriverRunsChip()) m_slic.SetDriverConfigured();
    if (DriverRunsAdapter()) DriverStartLocked();
    m_lineMode = LINE_MODE_UNSET;
    m_switch = -1;
    m_phoneEvents.clear();
    UpdateLoopLocked();
}

void Adapter::UpdateLoopLocked()
{
    // On a gateway switched to the PSTN line the relay takes the telephone
    // away from the line chip.
    const bool onPstn = HasRelay() && m_lineMode == LINE_MODE_PSTN;
    // Example: a gateway on the PSTN line, ringing, and lifted: ringing stops and the line chip
    // sees an open loop.
    if (onPstn && m_offHook && m_pstnRinging) {
        // Lifting on the PSTN line answers the call: the exchange stops ringing.
        m_pstnRinging = false;
        Log("pstn call answered: pstn ringing off");
    }
    const bool seen = m_offHook && !onPstn;
    // No change means no event.
    if (seen == m_slic.LoopClosed()) return;
    m_slic.SetLoopClosed(seen);
    if (m_family == Family::PCI && m_present) {
        m_phoneEvents.push_back(seen ? EVENT_OFF_HOOK : EVENT_ON_HOOK);
        while (m_phoneEvents.size() > kPhoneEventKeep) m_phoneEvents.pop_front();
    }
}

// A period of 0 rings without pause. Example with on 2000 and off 4000: 6500 ms after the start
// the phase is 500, so the bell rings.
bool Adapter::PstnRingSignalLocked(uint64_t now) const
{
    if (!m_pstnRinging || !HasPstn()) return false;
    const uint64_t on = m_config.pstnRingOnMs;
    const uint64_t period = on + m_config.pstnRingOffMs;
    if (period == 0) return true;
    return (now - m_pstnRingStartMs) % period < on;
}

bool Adapter::LineInUseLocked() const
{
    if (!HasPstn()) return false;
    return m_pstnForcedBusy || (m_lineMode == LINE_MODE_PSTN && m_offHook);
}

bool Adapter::BellLocked(uint64_t now) const
{
    if (!m_present) return false;
    // Handsets take the bell from the bridge, and a plain handset never rings. A gateway on the
    // PSTN line rings with the PSTN cadence but stops once lifted; every other case asks the line
    // chip.
    switch (m_family) {
    case Family::KEYPAD_HANDSET: return m_bridge.RingerOn();
    case Family::DISPLAY_HANDSET: return m_bridge.BuzzerSounding();
    case Family::PLAIN_HANDSET:
        return false;
    default: break;
    }
    if (HasRelay() && m_lineMode == LINE_MODE_PSTN) return PstnRingSignalLocked(now) && !m_offHook;
    return m_slic.BellOn(now);
}

void Adapter::CheckTransitionsLocked(uint64_t now)
{
    const bool bell = BellLocked(now);
    if (bell != m_lastBell) {
        m_lastBell = bell;
        Log(bell ? "bell on" : "bell off");
    }
    const bool configured = m_slic.Configured();
    if (configured != m_lastConfigured) {
        m_lastConfigured = configured;
        // Only a configuration made by the program is logged, not one the driver made.
        if (configured && !DriverRunsChip()) Log("line chip configuration started");
    }
    if (m_bridge.Keypad().Down() && now >= m_bridge.Keypad().ReleaseMs()) KeyUpLocked();
    WakeIfSoonerLocked();  // a cadence or a held key may have started
}

// ---- the telephone and the line ------------------------------------------

void Adapter::Lift()
{
    std::lock_guard lock(m_mutex);
    // Dial actions due now run first, so earlier tones keep their order against the lift.
    RunDueLocked(NowLocked());
    if (!m_offHook) {
        m_offHook = true;
        Log("hook off (handset lifted)");
        UpdateLoopLocked();
    }
    CheckTransitionsLocked(NowLocked());
}

void Adapter::HangUp()
{
    std::lock_guard lock(m_mutex);
    RunDueLocked(NowLocked());
    if (m_offHook) {
        m_offHook = false;
        Log("hook on (handset put down)");
        UpdateLoopLocked();
    }
    CheckTransitionsLocked(NowLocked());
}

void Adapter::KeyDownLocked(int index, uint64_t now)
{
    m_bridge.Keypad().Press(index, now + m_config.keyHoldMs);
    Log(std::string("keypad key ") + KeypadMatrix::At(index).name + " down");
    WakeIfSoonerLocked();  // its release is timed
}

void Adapter::KeyUpLocked()
{
    if (m_bridge.Keypad().Release()) Log("keypad key up");
}

// An unknown key name returns false before any lock is taken; an adapter with no keypad gets a log
// line and true.
bool Adapter::PressKey(const std::string& name)
{
    const int index = KeypadMatrix::Find(name);
    if (index < 0) return false;
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
    RunDueLocked(now);
    if (m_family != Family::KEYPAD_HANDSET) {
        Log("key " + name + ": this adapter has no keypad");
        return true;
    }
    // Each press asks the dial queue for keyHoldMs + dtmfPauseMs, so presses follow one another.
    const uint64_t start = m_dial.NextSlot(now, m_config.keyHoldMs + m_config.dtmfPauseMs);
    if (start <= now)
        KeyDownLocked(index, now);
    else
        ScheduleLocked(start, [this, index, start] { KeyDownLocked(index, start); });
    return true;
}

bool Adapter::Dial(const std::string& keys)
{
    // Every character is checked first, so a bad one means nothing is dialled.
    for (char c : keys)
        if (DtmfCode(c) < 0) return false;
    Family family;
    {
        // The lock is released before the keypad branch because PressKey takes m_mutex itself.
        std::lock_guard lock(m_mutex);
        family = m_family;
    }
    if (family == Family::KEYPAD_HANDSET) {
        for (char c : keys) {
            const std::string name(1, c);
            if (KeypadMatrix::Find(name) < 0) return false;
        }
        for (char c : keys) PressKey(std::string(1, c));
        return true;
    }
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
    RunDueLocked(now);
    for (char c : keys) {
        const auto code = static_cast<uint8_t>(DtmfCode(c));
        const uint64_t start = m_dial.NextSlot(now, m_config.dtmfToneMs + m_config.dtmfPauseMs);
        // The outcome is decided when the tone starts, so a hang-up or unplug between dialling and
        // the tone takes effect.
        auto toneStart = [this, c, code] {
            const std::string what = std::string("dtmf ") + c;
            if (!m_present) return;
            if (!m_offHook) {
                Log(what + " not sent: handset on hook");
            } else if (HasRelay() && m_lineMode == LINE_MODE_PSTN) {
                Log(what + " on the PSTN line");
            } else if (m_family == Family::PCI) {
                m_phoneEvents.push_back(code);
                Log(what);
            } else if (m_family == Family::PLAIN_HANDSET || m_family == Family::DISPLAY_HANDSET) {
                Log(what + " not heard: this adapter has no decoder");
            } else {
                m_slic.ToneStart(code);
                Log(what);
            }
        };
        // Scheduled for every character, even one that was not sent, and ToneEnd is called
        // regardless.
        auto toneEnd = [this] { m_slic.ToneEnd(); };
        ScheduleLocked(start, toneStart);
        ScheduleLocked(start + m_config.dtmfToneMs, toneEnd);
    }
    // Runs a tone that is due at once, so it starts inside this call.
    RunDueLocked(now);
    return true;
}

void Adapter::SetPstnRinging(bool on)
{
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
    RunDueLocked(now);
    if (on != m_pstnRinging) {
        m_pstnRinging = on;
        // The cadence restarts on every change, so ringing always begins with an on phase.
        m_pstnRingStartMs = now;
        Log(on ? "pstn ringing on" : "pstn ringing off");
    }
    CheckTransitionsLocked(now);
}

void Adapter::SetPstnLineBusy(bool busy)
{
    std::lock_guard lock(m_mutex);
    if (busy != m_pstnForcedBusy) {
        m_pstnForcedBusy = busy;
        Log(busy ? "pstn line busy" : "pstn line idle");
    }
}

void Adapter::Unplug()
{
    std::vector<Post> posts;
    {
        std::lock_guard lock(m_mutex);
        // A second Unplug posts nothing more but still delivers posts already queued.
        if (m_present) {
            m_present = false;
            Log("unplugged " + std::to_string(m_config.product));
            m_pendingPosts.push_back({qz::MSG_DEVICE_REMOVAL, m_config.product});
            CheckTransitionsLocked(NowLocked());
        }
        posts.swap(m_pendingPosts);
    }
    DeliverPosts(posts);
}

void Adapter::Plug(int32_t product)
{
    std::vector<Post> posts;
    {
        std::lock_guard lock(m_mutex);
        if (m_present) {
            // A different adapter replaces the one in the socket.
            Log("unplugged " + std::to_string(m_config.product));
            m_pendingPosts.push_back({qz::MSG_DEVICE_REMOVAL, m_config.product});
        }
        // A product of 0 or less replugs the present product; a removal goes out before the
        // arrival when one was present.
        if (product > 0) m_config.product = product;
        m_family = products::FamilyOf(m_config.product);
        m_present = true;
        ResetHardwareLocked();
        m_lastConfigured = m_slic.Configured();
        Log("plugged " + std::to_string(m_config.product) + " (" + FamilyName(m_family) + ")");
        m_pendingPosts.push_back({qz::MSG_DEVICE_ARRIVAL, m_config.product});
        CheckTransitionsLocked(NowLocked());
        posts.swap(m_pendingPosts);
    }
    DeliverPosts(posts);
}

void Adapter::ResetChip()
{
    std::lock_guard lock(m_mutex);
    m_slic.Reset();
    if (DriverRunsChip()) m_slic.SetDriverConfigured();
    // The hook as the fresh chip sees it.
    m_slic.SetLoopClosed(false);
    UpdateLoopLocked();
    m_lastConfigured = m_slic.Configured();
    Log("line chip reset: configuration lost");
    CheckTransitionsLocked(NowLocked());
}

void Adapter::DeliverPosts(const std::vector<Post>& posts)
{
    if (posts.empty()) return;
    // m_postMutex keeps deliveries from different calls in order and not interleaved; m_mutex is
    // held only to read the sink.
    std::lock_guard postLock(m_postMutex);
    for (const Post& p : posts) {
        QzWindowSink* sink = nullptr;
        {
            // Read again for every message: a post may unregister the window.
            std::lock_guard lock(m_mutex);
            sink = m_sink;
        }
        // A missing sink ends the loop, so the remaining messages are dropped.
        if (!sink || !sink->post) return;
        sink->post(sink->context, p.message, 0, p.product);
    }
}

// ---- state and text commands --------------------------------------------

Status Adapter::GetStatus()
{
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
    // Due actions and edges run first, so the status describes this moment.
    RunDueLocked(now);
    CheckTransitionsLocked(now);
    Status s;
    s.product = m_config.product;
    s.family = m_family;
    s.present = m_present;
    s.offHook = m_offHook;
    s.bell = BellLocked(now);
    s.lineMode = m_lineMode;
    s.pstnRinging = m_pstnRinging;
    // The extra term sets the flag from m_pstnForcedBusy even on an adapter without PSTN, where
    // LineInUseLocked returns false.
    s.pstnLineBusy = LineInUseLocked() || (m_pstnForcedBusy);
    s.displayFitted = m_bridge.DisplayFitted();
    s.displayOn = m_bridge.Display().IsOn();
    s.displayText = m_bridge.Display().Text();
    s.displayDescription = m_bridge.Display().Describe();
    s.markPos = m_bridge.Display().MarkPos();
    s.lastKeyReport = m_bridge.LastKeyReport();
    s.keyReports = m_bridge.KeyReports();
    s.lastInjectedKey = m_lastInjectedKey;
    s.injectedKeys = m_injectedKeys;
    s.transfers = m_bus.Transfers();
    s.failedTransfers = m_bus.FailedTransfers();
    s.chipConfigured = m_slic.Configured();
    s.switchState = m_switch;
    return s;
}

std::string Adapter::StatusText() { return FormatStatus(GetStatus()); }

uint8_t Adapter::SlicReg(int reg)
{
    std::lock_guard lock(m_mutex);
    // A register number outside the range reads as 0.
    return (reg >= 0 && reg < slic::DIRECT_COUNT) ? m_slic.Peek(reg) : 0;
}

uint16_t Adapter::SlicIndirect(int reg)
{
    std::lock_guard lock(m_mutex);
    return (reg >= 0 && reg < slic::INDIRECT_COUNT) ? m_slic.PeekIndirect(reg) : 0;
}

uint8_t Adapter::BridgeReg(int reg)
{
    std::lock_guard lock(m_mutex);
    return (reg >= 0 && reg < usb::REG_COUNT) ? m_bridge.Peek(reg) : 0;
}

std::string Adapter::Command(const std::string& line, bool* ok) { return RunCommand(*this, line, ok); }

}  // namespace qzsim
