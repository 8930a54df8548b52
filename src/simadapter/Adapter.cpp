#include "simadapter/Adapter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>


namespace qzsim {

namespace {

// The first page is never mapped: a "pointer" below it is a small value
// passed by mistake.
constexpr uintptr_t kLowestPointer = 0x10000;
bool Plausible(intptr_t p) { return static_cast<uintptr_t>(p) >= kLowestPointer; }

constexpr size_t kEventKeep = 2000;
constexpr size_t kPhoneEventKeep = 64;
constexpr int32_t EVENT_ON_HOOK = 256;
constexpr int32_t EVENT_OFF_HOOK = 257;

// Whether `model` serves the product.
bool IsModel(int32_t product, products::Model model)
{
    const products::Product* p = products::Find(product);
    return p && p->model == model;
}
// Decoder codes of the DTMF column-4 keys.
constexpr int DTMF_CODE_A = 13;
constexpr int DTMF_CODE_B = 14;
constexpr int DTMF_CODE_C = 15;
constexpr int DTMF_CODE_D = 0;
// The display controller pulls clock and data up: with the display fitted
// they read back high whatever was written.
constexpr uint8_t kDisplayPullUps = usb::DISPLAY_CLOCK | usb::DISPLAY_DATA;

// Keypad matrix: row pin and column bit of each key (active low columns).
struct KeypadKey {
    const char* name;
    char symbol;  // what `dial` accepts for it, 0 for none
    uint8_t rowPin;
    uint8_t columnBit;
};
constexpr KeypadKey kKeypad[] = {
    {"1", '1', usb::PIN_ROW1, 0x01},     {"2", '2', usb::PIN_ROW1, 0x02},
    {"3", '3', usb::PIN_ROW1, 0x04},     {"func1", 0, usb::PIN_ROW1, 0x08},
    {"4", '4', usb::PIN_ROW2, 0x01},     {"5", '5', usb::PIN_ROW2, 0x02},
    {"6", '6', usb::PIN_ROW2, 0x04},     {"enter", 0, usb::PIN_ROW2, 0x08},
    {"7", '7', usb::PIN_ROW3, 0x01},     {"8", '8', usb::PIN_ROW3, 0x02},
    {"9", '9', usb::PIN_ROW3, 0x04},     {"back", 0, usb::PIN_ROW3, 0x08},
    {"star", '*', usb::PIN_ROW4, 0x01},  {"0", '0', usb::PIN_ROW4, 0x02},
    {"hash", '#', usb::PIN_ROW4, 0x04},  {"func2", 0, usb::PIN_ROW4, 0x08},
};

const KeypadKey* FindKeypadKey(const std::string& name)
{
    std::string n = name;
    if (n == "*") n = "star";
    if (n == "#") n = "hash";
    for (const auto& k : kKeypad)
        if (n == k.name) return &k;
    return nullptr;
}

// DTMF decoder code of a dialled character, -1 for none.
int DtmfCode(char c)
{
    if (c >= '1' && c <= '9') return c - '0';
    switch (c) {
    case '0': return slic::DTMF_CODE_ZERO;
    case '*': return slic::DTMF_CODE_STAR;
    case '#': return slic::DTMF_CODE_HASH;
    case 'A': case 'a': return DTMF_CODE_A;
    case 'B': case 'b': return DTMF_CODE_B;
    case 'C': case 'c': return DTMF_CODE_C;
    case 'D': case 'd': return DTMF_CODE_D;
    default: return -1;
    }
}

std::string Hex(uint32_t v, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
    return buf;
}

std::string WallStamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

bool ReadNumber(const char* text, long min, long max, long* out)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

template <typename T>
void EnvNumber(const char* name, long min, long max, T* field)
{
    long v = 0;
    if (ReadNumber(std::getenv(name), min, max, &v)) *field = static_cast<T>(v);
}

uint64_t SteadyMs(void*)
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// How late a transfer may start and still count as following the previous
// one on the bus.
constexpr auto kBusCatchUp = std::chrono::microseconds(500);

}  // namespace

const char* FamilyName(Family family)
{
    switch (family) {
    case Family::PCI: return "PCI phone adapter";
    case Family::LINE_CHIP_PHONE: return "phone adapter";
    case Family::LINE_CHIP_GATEWAY: return "gateway with line chip";
    case Family::BASIC_GATEWAY: return "gateway";
    case Family::PLAIN_HANDSET: return "handset";
    case Family::DISPLAY_HANDSET: return "display handset";
    case Family::KEYPAD_HANDSET: return "keypad handset";
    case Family::UNKNOWN: break;
    }
    return "unknown adapter";
}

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
    if (ReadNumber(std::getenv("QZSIM_ABSENT"), 0, 1, &absent)) c.present = absent == 0;
    return c;
}

Adapter::Adapter(const Config& config)
    : m_config(config),
      m_family(products::FamilyOf(config.product)),
      m_present(config.present),
      m_slic(config.part, config.revision),
      m_dice(config.seed ? config.seed : 1)
{
    ResetHardwareLocked();
    m_lastConfigured = m_slic.Configured();
}

// ---- time, events, faults ----------------------------------------------

uint64_t Adapter::NowLocked() const
{
    return m_now ? m_now(m_nowContext) : SteadyMs(nullptr);
}

void Adapter::SetClock(NowFn now, void* context)
{
    std::lock_guard lock(m_mutex);
    m_now = now;
    m_nowContext = context;
    if (m_waiterAsleep) WakeLocked();  // what it waits for is timed anew
}

void Adapter::SetSleeper(SleepFn sleep, void* context)
{
    std::lock_guard lock(m_mutex);
    m_sleep = sleep;
    m_sleepContext = context;
}

void Adapter::Log(const std::string& text)
{
    m_events.emplace_back(++m_eventSeq, WallStamp() + " " + text);
    while (m_events.size() > kEventKeep) m_events.pop_front();
    if (m_waiterAsleep && m_waiterEvents) WakeLocked();
}

void Adapter::SetWaker(WakeFn wake, void* context)
{
    std::lock_guard lock(m_mutex);
    m_wake = wake;
    m_wakeContext = context;
    m_waiterAsleep = false;
}

int64_t Adapter::WaitPlan(uint64_t seenSeq, bool events)
{
    std::lock_guard lock(m_mutex);
    if (events && m_eventSeq != seenSeq) return 0;
    const uint64_t now = NowLocked();
    const uint64_t due = NextDueLocked(now);
    m_waiterAsleep = true;
    m_waiterEvents = events;
    m_waiterDueMs = due;
    if (due == UINT64_MAX) return -1;
    return due > now ? static_cast<int64_t>(std::min<uint64_t>(due - now, INT64_MAX)) : 0;
}

uint64_t Adapter::NextDueLocked(uint64_t now) const
{
    uint64_t due = m_due.empty() ? UINT64_MAX : m_due.begin()->first;
    if (m_key.down) due = std::min(due, m_key.releaseMs);
    if (!m_present) return due;
    // The bell follows a cadence: its edges are logged as they pass.
    due = std::min(due, m_slic.NextBellChangeMs(now));
    if (m_pstnRinging && HasPstn()) {
        const uint64_t on = m_config.pstnRingOnMs;
        const uint64_t period = on + m_config.pstnRingOffMs;
        if (period != 0) {
            const uint64_t start = std::max(now, m_pstnRingStartMs);
            const uint64_t phase = (start - m_pstnRingStartMs) % period;
            due = std::min(due, start + (phase < on ? on - phase : period - phase));
        }
    }
    return due;
}

void Adapter::WakeIfSoonerLocked()
{
    if (m_waiterAsleep && NextDueLocked(NowLocked()) < m_waiterDueMs) WakeLocked();
}

void Adapter::WakeLocked()
{
    m_waiterAsleep = false;
    if (m_wake) m_wake(m_wakeContext);
}

uint64_t Adapter::ReadEvents(uint64_t afterSeq, std::vector<std::string>* out)
{
    std::lock_guard lock(m_mutex);
    uint64_t last = afterSeq;
    for (const auto& [seq, text] : m_events) {
        if (seq <= afterSeq) continue;
        if (out) out->push_back(text);
        last = seq;
    }
    return last;
}

bool Adapter::TransferFailsLocked()
{
    ++m_transfers;
    if (m_config.failPercent == 0) return false;
    // xorshift32: repeatable for a given seed.
    m_dice ^= m_dice << 13;
    m_dice ^= m_dice >> 17;
    m_dice ^= m_dice << 5;
    if (m_dice % 100 < m_config.failPercent) {
        ++m_failedTransfers;
        return true;
    }
    return false;
}

void Adapter::SpendTransferLocked()
{
    // The bus is shared: transfers of both threads queue behind each other.
    if (m_sleep) {
        m_sleep(m_sleepContext, m_config.transferUs);
        return;
    }
    if (m_config.transferUs == 0) return;
    // Back-to-back transfers follow the bus schedule, so that the wake-up
    // latency of one sleep is taken out of the next rather than adding up.
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto nominal = m_busFreeAt;
    const auto start = (now > nominal && now - nominal < kBusCatchUp) ? nominal : std::max(now, nominal);
    m_busFreeAt = start + microseconds(m_config.transferUs);
    std::this_thread::sleep_until(m_busFreeAt);
}

void Adapter::SetFailPercent(uint32_t percent)
{
    std::lock_guard lock(m_mutex);
    m_config.failPercent = std::min<uint32_t>(percent, 100);
    Log("fault: " + std::to_string(m_config.failPercent) + "% of transfers fail");
}

void Adapter::SetTransferUs(uint32_t us)
{
    std::lock_guard lock(m_mutex);
    m_config.transferUs = us;
}

void Adapter::ScheduleLocked(uint64_t dueMs, std::function<void()> action)
{
    m_due.emplace(dueMs, std::move(action));
    WakeIfSoonerLocked();
}

void Adapter::RunDueLocked(uint64_t now)
{
    while (!m_due.empty() && m_due.begin()->first <= now) {
        auto action = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        action();
    }
}

void Adapter::Tick()
{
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
        m_bridge[REG_CONTROL] = (CONTROL_PHONE | CONTROL_RUN);
        m_bridge[REG_LINE_CHIP_CONFIG] = LINE_CHIP_CONFIG_START;
        m_bridge[REG_GPIO_LEVELS] = PIN_PHONE_OUT_A | PIN_PHONE_OUT_B;
        m_bridge[REG_GPIO_ENABLES] = PIN_PHONE_OUT_A | PIN_PHONE_OUT_B | PIN_PHONE_HELD_LOW;
    } else if (IsModel(m_config.product, products::Model::Qz200KeypadHandsetNoInit)) {
        // Ringer off and the four rows and pin 0x04 driven high, so that a
        // scan can drive one row low at a time.
        constexpr uint8_t pins = PIN_ROW1 | PIN_ROW2 | PIN_KEYPAD_HELD_HIGH | PIN_ROW3 | PIN_ROW4 | PIN_RINGER_N;
        m_bridge[REG_GPIO_LEVELS] = pins;
        m_bridge[REG_GPIO_ENABLES] = pins;
    }
}

void Adapter::ResetHardwareLocked()
{
    m_bridge.fill(0);
    m_display.Reset();
    m_lastDisplay = m_display.Describe();
    m_key = KeyPress{};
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
    if (onPstn && m_offHook && m_pstnRinging) {
        // Lifting on the PSTN line answers the call: the exchange stops ringing.
        m_pstnRinging = false;
        Log("pstn call answered: pstn ringing off");
    }
    const bool seen = m_offHook && !onPstn;
    if (seen == m_slic.LoopClosed()) return;
    m_slic.SetLoopClosed(seen);
    if (m_family == Family::PCI && m_present) {
        m_phoneEvents.push_back(seen ? EVENT_OFF_HOOK : EVENT_ON_HOOK);
        while (m_phoneEvents.size() > kPhoneEventKeep) m_phoneEvents.pop_front();
    }
}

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
    switch (m_family) {
    case Family::KEYPAD_HANDSET:
        return (m_bridge[usb::REG_GPIO_ENABLES] & usb::PIN_RINGER_N) &&
               !(m_bridge[usb::REG_GPIO_LEVELS] & usb::PIN_RINGER_N);
    case Family::DISPLAY_HANDSET:
        return m_bridge[usb::REG_BUZZER_CONTROL] == usb::BUZZER_SOUNDING;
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
        if (configured && !DriverRunsChip()) Log("line chip configuration started");
    }
    if (m_key.down && now >= m_key.releaseMs) KeyUpLocked();
    WakeIfSoonerLocked();  // a cadence or a held key may have started
}

// ---- the telephone and the line ------------------------------------------

void Adapter::Lift()
{
    std::lock_guard lock(m_mutex);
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

void Adapter::KeyDownLocked(uint8_t index, uint64_t now)
{
    const KeypadKey& k = kKeypad[index];
    m_key = KeyPress{k.rowPin, k.columnBit, now + m_config.keyHoldMs, true, index, false};
    Log(std::string("keypad key ") + k.name + " down");
    WakeIfSoonerLocked();  // its release is timed
}

void Adapter::KeyUpLocked()
{
    if (!m_key.down) return;
    m_key.down = false;
    Log("keypad key up");
}

bool Adapter::PressKey(const std::string& name)
{
    const KeypadKey* key = FindKeypadKey(name);
    if (!key) return false;
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
    RunDueLocked(now);
    if (m_family != Family::KEYPAD_HANDSET) {
        Log("key " + name + ": this adapter has no keypad");
        return true;
    }
    const auto index = static_cast<uint8_t>(key - kKeypad);
    const uint64_t start = std::max(now, m_dialFreeMs);
    m_dialFreeMs = start + m_config.keyHoldMs + m_config.dtmfPauseMs;
    if (start <= now)
        KeyDownLocked(index, now);
    else
        ScheduleLocked(start, [this, index, start] { KeyDownLocked(index, start); });
    return true;
}

bool Adapter::Dial(const std::string& keys)
{
    for (char c : keys)
        if (DtmfCode(c) < 0) return false;
    Family family;
    {
        std::lock_guard lock(m_mutex);
        family = m_family;
    }
    if (family == Family::KEYPAD_HANDSET) {
        for (char c : keys) {
            const std::string name(1, c);
            if (!FindKeypadKey(name)) return false;
        }
        for (char c : keys) PressKey(std::string(1, c));
        return true;
    }
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
    RunDueLocked(now);
    for (char c : keys) {
        const auto code = static_cast<uint8_t>(DtmfCode(c));
        const uint64_t start = std::max(now, m_dialFreeMs);
        m_dialFreeMs = start + m_config.dtmfToneMs + m_config.dtmfPauseMs;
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
        auto toneEnd = [this] { m_slic.ToneEnd(); };
        ScheduleLocked(start, toneStart);
        ScheduleLocked(start + m_config.dtmfToneMs, toneEnd);
    }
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
    std::lock_guard postLock(m_postMutex);
    for (const Post& p : posts) {
        QzWindowSink* sink = nullptr;
        {
            // Read again for every message: a post may unregister the window.
            std::lock_guard lock(m_mutex);
            sink = m_sink;
        }
        if (!sink || !sink->post) return;
        sink->post(sink->context, p.message, 0, p.product);
    }
}

// ---- the call gate -------------------------------------------------------

int32_t Adapter::Call(int32_t code, intptr_t arg, intptr_t param)
{
    // Registration changes the sink: no post may be under way meanwhile.
    if (code == qz::CODE_REGISTER_WINDOW || code == qz::CODE_UNREGISTER_WINDOW) {
        std::lock_guard postLock(m_postMutex);
        std::lock_guard lock(m_mutex);
        if (code == qz::CODE_UNREGISTER_WINDOW) {
            m_sink = nullptr;
            return 1;
        }
        m_sink = Plausible(arg) ? reinterpret_cast<QzWindowSink*>(arg) : nullptr;
        Log(m_sink ? "window registered" : "window registration refused: no window");
        return (m_sink && m_present) ? 0 : 1;
    }

    std::vector<Post> posts;
    int32_t result = 0;
    {
        std::lock_guard lock(m_mutex);
        RunDueLocked(NowLocked());
        switch (code) {
        case qz::CODE_QUERY_PRODUCT_ID:
            if (m_present && Plausible(param)) {
                const int32_t product = m_config.product;
                std::memcpy(reinterpret_cast<void*>(param), &product, sizeof product);
                result = 1;
            }
            break;
        case qz::CODE_CLOSE_DEVICE:
            Log("device closed");
            result = 1;
            break;
        case qz::CODE_USB_TRANSFER: result = UsbTransferLocked(param); break;
        case qz::CODE_SLIC_READ_REG: result = SlicReadLocked(arg, param); break;
        case qz::CODE_SLIC_WRITE_REG: result = SlicWriteLocked(arg, param); break;
        case qz::CODE_SLIC_WRITE_INDIRECT: result = SlicWriteIndirectLocked(arg, param); break;
        case qz::CODE_GET_PHONE_EVENT: result = GetPhoneEventLocked(param); break;
        case qz::CODE_INJECT_KEY:
            if (param == 0 || param == 1) {
                const auto key = static_cast<uint8_t>(arg & 0xFF);
                if (param == 0) {
                    ++m_injectedKeys;
                    m_lastInjectedKey = key;
                }
                Log("injected key " + Hex(key, 2) + (param == 0 ? " press" : " release"));
                result = 1;
            }
            break;
        case qz::CODE_FORWARD_DEVICE_CHANGE: result = 1; break;
        case qz::CODE_SELECT_AUDIO_DEVICE: result = SelectAudioDeviceLocked(param); break;
        case qz::CODE_SWITCH_OFF:
        case qz::CODE_SWITCH_ON:
            if (m_present && HasRelay()) {
                m_switch = code == qz::CODE_SWITCH_ON ? 1 : 0;
                Log(m_switch ? "switch on" : "switch off");
                result = 1;
            }
            break;
        case qz::CODE_PCP_PREPARE:
            if (m_present && HasRelay()) {
                Log("gateway prepared");
                result = 1;
            }
            break;
        case qz::CODE_PCP_SET_LINE_MODE:
            if (m_present && HasRelay() && (arg == LINE_MODE_PSTN || arg == LINE_MODE_VOIP)) {
                m_lineMode = static_cast<int32_t>(arg);
                Log(m_lineMode == LINE_MODE_PSTN ? "line mode PSTN" : "line mode VoIP");
                UpdateLoopLocked();
                result = 1;
            }
            break;
        case qz::CODE_OPEN_MIXER: result = OpenMixerLocked(param); break;
        case qz::CODE_CLOSE_MIXER: result = 1; break;
        case qz::CODE_FORWARD_MIXER_CHANGE: result = 1; break;
        default: break;  // unknown code: nothing done
        }
        CheckTransitionsLocked(NowLocked());
        posts.swap(m_pendingPosts);
    }
    DeliverPosts(posts);
    return result;
}

int32_t Adapter::UsbTransferLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    qz::UsbRequestBlock rq;
    std::memcpy(&rq, reinterpret_cast<const void*>(param), sizeof rq);
    if (rq.reg >= usb::REG_COUNT || rq.count == 0 || rq.count > 255 || rq.length != rq.count)
        return 0;
    if (!Plausible(reinterpret_cast<intptr_t>(rq.buffer))) return 0;
    const bool isWrite = rq.direction == qz::USB_DIR_WRITE;
    if (rq.direction != qz::USB_DIR_WRITE && rq.direction != qz::USB_DIR_READ) return 0;
    if (isWrite && rq.marker != qz::USB_WRITE_MARKER) return 0;  // unmarked writes are refused
    if (rq.request == qz::USB_REQUEST_BURST && !isWrite) return 0;
    if (rq.request != qz::USB_REQUEST_SINGLE && rq.request != qz::USB_REQUEST_BURST) return 0;

    SpendTransferLocked();
    if (TransferFailsLocked()) return 0;
    for (uint16_t i = 0; i < rq.count; ++i) {
        if (isWrite)
            BridgeWriteLocked(rq.reg, rq.buffer[i]);
        else
            rq.buffer[i] = BridgeReadLocked(rq.reg);
    }
    return 1;
}

uint8_t Adapter::BridgeReadLocked(int reg)
{
    using namespace usb;
    switch (reg) {
    case REG_GPIO_LEVELS: {
        // Output pins read their own level, input pins what drives them.
        uint8_t inputs = 0xFF & static_cast<uint8_t>(~PIN_PSTN_IN_USE);
        if (HasPstn() && LineInUseLocked()) inputs |= PIN_PSTN_IN_USE;
        if (HasLineChipForProgram() && m_slic.IrqPending()) inputs &= static_cast<uint8_t>(~PIN_SLIC_IRQ_N);
        const uint8_t enables = m_bridge[REG_GPIO_ENABLES];
        return static_cast<uint8_t>((m_bridge[REG_GPIO_LEVELS] & enables) | (inputs & ~enables));
    }
    case REG_PSTN_STATUS:
        return PstnRingSignalLocked(NowLocked()) ? static_cast<uint8_t>(0xFF & ~PSTN_RING_N) : 0xFF;
    case REG_DISPLAY_LINE:
        return m_family == Family::DISPLAY_HANDSET ? (m_bridge[REG_DISPLAY_LINE] | kDisplayPullUps)
                                                   : m_bridge[REG_DISPLAY_LINE];
    case REG_BUZZER_CONTROL:
        return m_family == Family::DISPLAY_HANDSET ? m_bridge[REG_BUZZER_CONTROL] : 0;
    case REG_KEY_COLUMNS: {
        if (m_family != Family::KEYPAD_HANDSET) return 0xFF;
        uint8_t columns = 0x0F;
        const uint8_t levels = m_bridge[REG_GPIO_LEVELS];
        const uint8_t enables = m_bridge[REG_GPIO_ENABLES];
        // A pressed key connects its column to its row: low only while the
        // row is driven low.
        if (m_key.down && (enables & m_key.rowPin) && !(levels & m_key.rowPin)) {
            columns &= static_cast<uint8_t>(~m_key.columnBit);
            // Shows that the program scans the keypad.
            if (!m_key.read) {
                m_key.read = true;
                Log(std::string("keypad key ") + kKeypad[m_key.index].name + " read");
            }
        }
        return static_cast<uint8_t>(0xF0 | columns);
    }
    default: return m_bridge[static_cast<size_t>(reg)];
    }
}

void Adapter::BridgeWriteLocked(int reg, uint8_t value)
{
    using namespace usb;
    const uint8_t before = m_bridge[static_cast<size_t>(reg)];
    m_bridge[static_cast<size_t>(reg)] = value;
    switch (reg) {
    case REG_DISPLAY_LINE:
        if (m_family == Family::DISPLAY_HANDSET && m_display.OnLine(value)) {
            const std::string now = m_display.Describe();
            if (now != m_lastDisplay) {
                m_lastDisplay = now;
                Log("display " + now);
            }
        }
        break;
    case REG_KEY_STROBE:
        if ((before & KEY_STROBE) && !(value & KEY_STROBE) && (value & KEY_LATCH)) {
            m_lastKeyReport = static_cast<uint16_t>(m_bridge[REG_KEY_REPORT_HI] << 8 |
                                                    m_bridge[REG_KEY_REPORT_LO]);
            ++m_keyReports;
            Log("key report " + Hex(m_lastKeyReport, 4));
        }
        break;
    case REG_BUZZER_DIVIDER:
        if (m_family == Family::DISPLAY_HANDSET && value != before)
            Log("buzzer pitch " + std::to_string(BUZZER_CLOCK_HZ / (value + 1u)) + " Hz");
        break;
    default: break;
    }
}

int32_t Adapter::SlicReadLocked(intptr_t arg, intptr_t param)
{
    if (!m_present || arg < 0 || arg >= slic::DIRECT_COUNT || !Plausible(param)) return 0;
    SpendTransferLocked();
    if (TransferFailsLocked()) return 0;
    const uint8_t value = m_slic.Read(static_cast<int>(arg));
    std::memcpy(reinterpret_cast<void*>(param), &value, 1);
    return 1;
}

int32_t Adapter::SlicWriteLocked(intptr_t arg, intptr_t param)
{
    if (!m_present || arg < 0 || arg >= slic::DIRECT_COUNT || param < 0 || param > 0xFF) return 0;
    SpendTransferLocked();
    if (TransferFailsLocked()) return 0;
    const uint32_t notice =
        m_slic.Write(static_cast<int>(arg), static_cast<uint8_t>(param), NowLocked());
    if (notice & LineChip::NOTICE_TONES_STOPPED) Log("tones stopped");
    if (notice & LineChip::NOTICE_LINEFEED) {
        switch (m_slic.Linefeed()) {
        case slic::LF_OPEN: Log("line feed open"); break;
        case slic::LF_FORWARD_ACTIVE: Log("line feed forward active"); break;
        case slic::LF_RINGING:
            Log("ringing (" + std::to_string(m_slic.RingActiveMs()) + " ms on, " +
                std::to_string(m_slic.RingInactiveMs()) + " ms off)");
            break;
        default: Log("line feed " + std::to_string(m_slic.Linefeed())); break;
        }
    }
    return 1;
}

int32_t Adapter::SlicWriteIndirectLocked(intptr_t arg, intptr_t param)
{
    if (!m_present || arg < 0 || arg >= slic::INDIRECT_COUNT || param < 0 || param > 0xFFFF) return 0;
    SpendTransferLocked();
    if (TransferFailsLocked()) return 0;
    m_slic.WriteIndirect(static_cast<int>(arg), static_cast<uint16_t>(param));
    return 1;
}

int32_t Adapter::GetPhoneEventLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    SpendTransferLocked();
    if (TransferFailsLocked() || m_phoneEvents.empty()) return 0;
    const int32_t event = m_phoneEvents.front();
    m_phoneEvents.pop_front();
    std::memcpy(reinterpret_cast<void*>(param), &event, sizeof event);
    return 1;
}

int32_t Adapter::SelectAudioDeviceLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    const char* text = reinterpret_cast<const char*>(param);
    const std::string name(text, strnlen(text, 256));
    const bool gateway = HasRelay();
    bool found = false;
    if (m_family == Family::PCI)
        found = name == "PCI Internet Phone";
    else if (name == "USB")
        found = true;
    else if (name == "Personal Callport-USB by")
        found = gateway;
    else if (name == "USB Internet Phone By")
        found = !gateway;
    Log("sound device \"" + name + (found ? "\" selected" : "\" not found"));
    return found ? 1 : 0;
}

int32_t Adapter::OpenMixerLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    qz::MixerBlock block;
    std::memcpy(&block, reinterpret_cast<const void*>(param), sizeof block);
    const std::string name(block.name, strnlen(block.name, sizeof block.name));
    const bool ok = m_family == Family::PCI ? name == "PCI Internet Phone"
                                            : name.find("USB") != std::string::npos;
    Log("mixer \"" + name + (ok ? "\" opened" : "\" not found"));
    return ok ? 1 : 0;
}

// ---- state and text commands --------------------------------------------

Status Adapter::GetStatus()
{
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowLocked();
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
    s.pstnLineBusy = LineInUseLocked() || (m_pstnForcedBusy);
    s.displayFitted = m_family == Family::DISPLAY_HANDSET;
    s.displayOn = m_display.IsOn();
    s.displayText = m_display.Text();
    s.markPos = m_display.MarkPos();
    s.lastKeyReport = m_lastKeyReport;
    s.keyReports = m_keyReports;
    s.lastInjectedKey = m_lastInjectedKey;
    s.injectedKeys = m_injectedKeys;
    s.transfers = m_transfers;
    s.failedTransfers = m_failedTransfers;
    s.chipConfigured = m_slic.Configured();
    s.switchState = m_switch;
    return s;
}

std::string Adapter::StatusText()
{
    const Status s = GetStatus();
    std::ostringstream out;
    out << "adapter: " << s.product << " (" << FamilyName(s.family) << "), "
        << (s.present ? "plugged in" : "unplugged") << "\n";
    out << "hook: " << (s.offHook ? "off (lifted)" : "on") << "\n";
    out << "bell: " << (s.bell ? "on" : "off") << "\n";
    out << "line mode: "
        << (s.lineMode == LINE_MODE_PSTN ? "PSTN" : s.lineMode == LINE_MODE_VOIP ? "VoIP" : "not set")
        << "\n";
    out << "pstn ringing: " << (s.pstnRinging ? "on" : "off") << "\n";
    out << "pstn line: " << (s.pstnLineBusy ? "busy" : "idle") << "\n";
    if (s.displayFitted) {
        std::lock_guard lock(m_mutex);
        out << "display: " << m_display.Describe() << "\n";
    } else {
        out << "display: none\n";
    }
    // Shows whether a program is still polling the adapter.
    out << "transfers: " << s.transfers << " (" << s.failedTransfers << " failed)\n";
    return out.str();
}

uint8_t Adapter::SlicReg(int reg)
{
    std::lock_guard lock(m_mutex);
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
    return (reg >= 0 && reg < usb::REG_COUNT) ? m_bridge[static_cast<size_t>(reg)] : 0;
}

std::string Adapter::Command(const std::string& line, bool* ok)
{
    std::istringstream in(line);
    std::string verb, a1, extra;
    in >> verb >> a1 >> extra;
    bool done = true;
    std::string reply = "ok";
    auto fail = [&](const std::string& why) {
        done = false;
        reply = "error: " + why;
    };
    long n = 0;
    if (!extra.empty()) {
        fail("too many arguments");
    } else if (verb == "lift") {
        Lift();
    } else if (verb == "hangup") {
        HangUp();
    } else if (verb == "dial") {
        if (a1.empty() || !Dial(a1)) fail("dial takes keys 0-9, *, #, A-D");
    } else if (verb == "key") {
        if (!PressKey(a1)) fail("unknown key; keys: 0-9 star hash func1 func2 enter back");
    } else if (verb == "pstn-ring") {
        if (a1 == "on" || a1 == "off") SetPstnRinging(a1 == "on");
        else fail("pstn-ring on|off");
    } else if (verb == "pstn-line") {
        if (a1 == "busy" || a1 == "idle") SetPstnLineBusy(a1 == "busy");
        else fail("pstn-line busy|idle");
    } else if (verb == "unplug") {
        if (a1.empty()) Unplug();
        else fail("unplug takes no argument");
    } else if (verb == "plug") {
        if (a1.empty()) Plug(0);
        else if (ReadNumber(a1.c_str(), 1, 0x7FFFFFFF, &n)) Plug(static_cast<int32_t>(n));
        else fail("plug [product number]");
    } else if (verb == "reset-chip") {
        ResetChip();
    } else if (verb == "fail") {
        if (ReadNumber(a1.c_str(), 0, 100, &n)) SetFailPercent(static_cast<uint32_t>(n));
        else fail("fail <percent 0-100>");
    } else if (verb == "transfer-us") {
        if (ReadNumber(a1.c_str(), 0, 1000000, &n)) SetTransferUs(static_cast<uint32_t>(n));
        else fail("transfer-us <microseconds>");
    } else if (verb == "status") {
        reply = StatusText();
        if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    } else {
        fail("unknown command '" + verb +
             "'; commands: lift hangup dial key pstn-ring pstn-line unplug plug reset-chip status fail transfer-us");
    }
    if (ok) *ok = done;
    return reply;
}

}  // namespace qzsim
