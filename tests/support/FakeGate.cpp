/*
 * Records each driver gate call as one trace line and answers it from scripted state. The
 * constructor makes the instance the current gate and may bind the static Entry as the driver's
 * entry and install a ManualClock. Entry forwards each call to Handle, which works under the
 * mutex: it builds the trace line from the code and block, takes read values from the chip's
 * register scripts, applies the failure rules by matching the line, and only then commits reads,
 * kept writes and per-code answers. Every setter takes the same mutex, so driver threads and the
 * test thread can interleave. The destructor undoes the bindings in reverse order.
 */
#include "FakeGate.h"

#include <algorithm>
#include <cstdio>

#include "device/QzIpApi.h"

namespace fake {
namespace {
// The one live gate. Entry returns 0 while none exists.
FakeGate* g_current = nullptr;
}

// `%0*X` pads to `digits`, so Hex(0xDF) gives "DF", Hex(5) gives "05" and Hex(0x8000, 4) gives
// "8000". A wider value prints all of its digits.
std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

uint64_t ManualClock::NowMs()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_now;
}

// Time advances under the clock's lock, but the callback runs after that lock is released. The
// callback appends to the gate under the gate's own mutex.
void ManualClock::Sleep(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_now += ms;
    }
    if (m_onSleep) m_onSleep(ms);
}

// m_options is declared before m_clock, so it is set when the lambda first runs. traceSleeps is
// read at each sleep. Code -1 keeps sleep lines apart from driver codes in Calls(code).
FakeGate::FakeGate(Options options)
    : m_options(options),
      m_clock([this](uint32_t ms) {
          if (m_options.traceSleeps) {
              GateCall call;
              call.code = -1;
              call.text = "sleep " + std::to_string(ms);
              Append(std::move(call));
          }
      })
{
    // Set before binding, so the first routed call already finds this instance.
    g_current = this;
    if (m_options.bindEntry) BindDriverEntryForTest(&FakeGate::Entry);
    if (m_options.ownClock) platform::SetClock(&m_clock);
}

FakeGate::~FakeGate()
{
    if (m_options.ownClock) platform::SetClock(nullptr);
    if (m_options.bindEntry) BindDriverEntryForTest(nullptr);
    g_current = nullptr;
}

void FakeGate::SetUsb(uint8_t reg, std::vector<uint8_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A new script replaces the register's old one, including a value kept from an earlier write.
    m_usb.scripts[reg] = std::deque<uint8_t>(values.begin(), values.end());
}

void FakeGate::SetSlic(uint8_t reg, std::vector<uint8_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_slic.scripts[reg] = std::deque<uint8_t>(values.begin(), values.end());
}

void FakeGate::FillUnscripted(Chip chip, uint8_t value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Of(chip).fill = value;
}

void FakeGate::KeepWrites(Chip chip, std::set<uint8_t> regs)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Registers& r = Of(chip);
    // An empty set means every register keeps its writes.
    r.keepAll = regs.empty();
    r.keep = std::move(regs);
}

// Only peeks at the front of the script, unlike Next, which can consume it. Kept writes count,
// because they are stored as scripts.
uint8_t FakeGate::Register(Chip chip, uint8_t reg) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const Registers& r = Of(chip);
    auto it = r.scripts.find(reg);
    if (it != r.scripts.end() && !it->second.empty()) return it->second.front();
    return r.fill.value_or(0);
}

void FakeGate::QueueEvents(std::vector<int32_t> events)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.insert(m_events.end(), events.begin(), events.end());
}

void FakeGate::SetProductId(int32_t id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_productId = id;
}

void FakeGate::SetAudioAnswers(std::vector<int32_t> answers)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_audioAnswers = std::move(answers);
    m_audioCalls = 0;
}

void FakeGate::SetMixerHandle(int32_t handle)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_mixerHandle = handle;
}

void FakeGate::SetRegisterResult(int32_t result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_registerResult = result;
}

QzWindowSink* FakeGate::RegisteredSink() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sink;
}

QzWindowSink* FakeGate::MixerWindow() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_mixerWindow;
}

void FakeGate::FailWhen(std::string prefix)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failPrefixes.push_back(std::move(prefix));
}

void FakeGate::FailTimes(std::string prefix, int times)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failCounts.emplace_back(std::move(prefix), times);
}

// Any rule for the same line is replaced, which resets its counter. With n = 3, calls 3, 6 and 9
// fail. With n <= 0 the rule is only removed.
void FakeGate::FailEvery(std::string line, int n)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::erase_if(m_failEvery, [&](const FailEveryRule& r) { return r.line == line; });
    if (n > 0) m_failEvery.push_back({std::move(line), n, 0});
}

void FakeGate::ClearFailures()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failPrefixes.clear();
    m_failCounts.clear();
    m_failEvery.clear();
}

void FakeGate::OnCall(std::function<void(const GateCall&)> observer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_observer = std::move(observer);
}

std::vector<GateCall> FakeGate::Calls(int32_t code) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<GateCall> out;
    for (const auto& c : m_calls)
        if (c.code == code) out.push_back(c);
    return out;
}

int FakeGate::Count(int32_t code) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [code](const GateCall& c) { return c.code == code; }));
}

// Takes no lock itself, because Calls locks the non-recursive mutex.
std::vector<intptr_t> FakeGate::LineModes() const
{
    std::vector<intptr_t> modes;
    for (const auto& c : Calls(qz::CODE_PCP_SET_LINE_MODE)) modes.push_back(c.arg);
    return modes;
}

std::vector<std::string> FakeGate::Trace() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> out;
    for (const auto& c : m_calls) out.push_back(c.text);
    return out;
}

std::vector<GateCall> FakeGate::Calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

// Goes through Trace for the same reason: a second lock on this mutex from the same thread is
// undefined.
std::vector<std::string> FakeGate::TraceWithout(const std::vector<std::string>& prefixes) const
{
    std::vector<std::string> out;
    for (auto& line : Trace()) {
        bool skip = false;
        for (auto& p : prefixes) skip = skip || line.rfind(p, 0) == 0;
        if (!skip) out.push_back(line);
    }
    return out;
}

void FakeGate::ClearTrace()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
}

// A static member, so it can be bound as a plain function pointer.
int32_t FakeGate::Entry(int32_t code, intptr_t arg, intptr_t param)
{
    return g_current ? g_current->Handle(code, arg, param) : 0;
}

// With the script {1, 2}, reads answer 1, 2, 2, 2 and so on, because the last value is never
// popped. With no script and no fill it returns false, and the caller's buffer stays untouched.
bool FakeGate::Registers::Next(uint8_t reg, uint8_t& value)
{
    auto it = scripts.find(reg);
    if (it == scripts.end() || it->second.empty()) {
        if (!fill) return false;
        value = *fill;
        return true;
    }
    value = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return true;
}

// A kept write becomes a one-value script, so every later read answers it until the next write.
void FakeGate::Registers::Written(uint8_t reg, uint8_t value)
{
    if (keepAll || keep.count(reg)) scripts[reg] = {value};
}

void FakeGate::Append(GateCall call)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(std::move(call));
}

int32_t FakeGate::Handle(int32_t code, intptr_t arg, intptr_t param)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    GateCall call;
    call.code = code;
    call.arg = arg;
    call.param = param;
    std::string& text = call.text;
    // Read and write effects are held here until the failure rules have decided the result.
    uint8_t* readInto = nullptr;
    bool haveValue = false;
    uint8_t value = 0;
    bool writeUsb = false;
    bool writeSlic = false;

    switch (code) {
    case qz::CODE_USB_TRANSFER: {
        auto* block = reinterpret_cast<qz::UsbRequestBlock*>(param);
        call.block = *block;
        const bool single = block->request == qz::USB_REQUEST_SINGLE && block->count == 1;
        // A malformed block is traced as "usb.bad" with its fields. Nothing is read or written for
        // it.
        const bool wellFormed = block->reserved0 == 0 && block->value == 0 && block->reserved1 == 0 &&
                                block->length == block->count && block->buffer != nullptr &&
                                (block->direction == qz::USB_DIR_READ ? block->marker == 0
                                                                      : block->marker == qz::USB_WRITE_MARKER);
        if (!wellFormed) {
            text = "usb.bad req=" + std::to_string(block->request) + " reg=" + std::to_string(block->reg) +
                   " count=" + std::to_string(block->count) + " len=" + std::to_string(block->length) +
                   " dir=" + std::to_string(block->direction) + " marker=" + Hex(block->marker);
            break;
        }
        const auto reg = static_cast<uint8_t>(block->reg);
        if (block->direction == qz::USB_DIR_READ && single) {
            text = "usb.r " + std::to_string(reg);
            haveValue = m_usb.Next(reg, value);
            readInto = block->buffer;
        } else if (block->direction == qz::USB_DIR_WRITE && single) {
            // A single write carries exactly one byte, which the commit step below relies on.
            call.data.assign(block->buffer, block->buffer + 1);
            text = "usb.w " + std::to_string(reg) + "=" + Hex(block->buffer[0]);
            writeUsb = true;
        } else if (block->direction == qz::USB_DIR_WRITE && block->request == qz::USB_REQUEST_BURST) {
            call.data.assign(block->buffer, block->buffer + block->count);
            text = "usb.burst " + std::to_string(reg) + ":";
            for (uint8_t b : call.data) text += " " + Hex(b);
        } else {
            text = "usb.bad req=" + std::to_string(block->request) + " reg=" + std::to_string(block->reg);
        }
        break;
    }
    case qz::CODE_SLIC_READ_REG:
        text = "slic.r " + std::to_string(arg);
        // The register number is truncated to 8 bits, as for USB.
        haveValue = m_slic.Next(static_cast<uint8_t>(arg), value);
        readInto = reinterpret_cast<uint8_t*>(param);
        break;
    case qz::CODE_SLIC_WRITE_REG:
        text = "slic.w " + std::to_string(arg) + "=" + Hex(static_cast<unsigned>(param));
        writeSlic = true;
        break;
    case qz::CODE_SLIC_WRITE_INDIRECT:
        text = "slic.iw " + std::to_string(arg) + "=" + Hex(static_cast<unsigned>(param), 4);
        break;
    case qz::CODE_GET_PHONE_EVENT:
        text = "event";
        break;
    case qz::CODE_QUERY_PRODUCT_ID:
        text = "product";
        break;
    case qz::CODE_INJECT_KEY:
        text = "key " + std::to_string(arg) + " " + std::to_string(param);
        break;
    case qz::CODE_SWITCH_OFF:
        text = "switch off";
        break;
    case qz::CODE_SWITCH_ON:
        text = "switch on";
        break;
    case qz::CODE_PCP_PREPARE:
        text = "pcp prepare";
        break;
    case qz::CODE_PCP_SET_LINE_MODE:
        text = "pcp mode " + std::to_string(arg);
        break;
    case qz::CODE_SELECT_AUDIO_DEVICE:
        if (param) call.name = reinterpret_cast<const char*>(param);
        text = "code " + std::to_string(code) + " " + std::to_string(arg) + " " + std::to_string(param);
        break;
    case qz::CODE_OPEN_MIXER:
        if (param) call.name = reinterpret_cast<const qz::MixerBlock*>(param)->name;
        text = "code " + std::to_string(code) + " " + std::to_string(arg) + " " + std::to_string(param);
        break;
    default:
        text = "code " + std::to_string(code) + " " + std::to_string(arg) + " " + std::to_string(param);
        break;
    }

    // All three rule kinds are checked and any one can fail the call. Each matching FailTimes
    // entry is decremented even when another rule already failed the call. For example,
    // FailTimes("slic.w", 2) fails the first two SLIC writes.
    int32_t result = 1;
    for (auto& p : m_failPrefixes)
        if (text.rfind(p, 0) == 0) result = 0;
    for (auto& [prefix, left] : m_failCounts)
        if (left > 0 && text.rfind(prefix, 0) == 0) {
            --left;
            result = 0;
        }
    for (auto& rule : m_failEvery)
        if (text == rule.line && ++rule.seen % rule.every == 0) result = 0;
    // A failed read leaves the caller's buffer as it was.
    if (result && readInto && haveValue) *readInto = value;
    // A write that failed did not reach the chip.
    if (result && writeUsb) m_usb.Written(static_cast<uint8_t>(call.block.reg), call.data[0]);
    if (result && writeSlic) m_slic.Written(static_cast<uint8_t>(arg), static_cast<uint8_t>(param));
    switch (code) {
    case qz::CODE_GET_PHONE_EVENT:
        // An empty queue returns 0 even without a failure rule. A failed call with events queued
        // keeps its event for the next call.
        if (m_events.empty()) {
            result = 0;
        } else if (result) {
            *reinterpret_cast<int32_t*>(param) = m_events.front();
            m_events.pop_front();
        }
        break;
    case qz::CODE_QUERY_PRODUCT_ID:
        if (result && param) *reinterpret_cast<int32_t*>(param) = m_productId;
        break;
    case qz::CODE_SELECT_AUDIO_DEVICE:
        // The counter moves on even when the call failed, so that answer is used up. Once the list
        // runs out, the result stays as the failure rules left it.
        if (result && m_audioCalls < m_audioAnswers.size()) result = m_audioAnswers[m_audioCalls];
        ++m_audioCalls;
        break;
    case qz::CODE_OPEN_MIXER:
        // The window is recorded even when the call fails. The handle is returned only on success.
        if (param) m_mixerWindow = reinterpret_cast<const qz::MixerBlock*>(param)->window;
        if (result) result = m_mixerHandle;
        break;
    case qz::CODE_REGISTER_WINDOW:
        // The sink is recorded whatever the result.
        m_sink = reinterpret_cast<QzWindowSink*>(arg);
        if (result) result = m_registerResult;
        break;
    default:
        break;
    }
    // The observer is copied under the lock and called after unlocking, so it can call back into
    // the gate (Trace, Calls) without deadlocking.
    const std::function<void(const GateCall&)> observer = m_observer;
    m_calls.push_back(call);
    guard.unlock();
    if (observer) observer(call);
    return result;
}

}  // namespace fake
