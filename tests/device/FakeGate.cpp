/*
 * Implements the recording driver gate and a clock that only counts time. The static Entry
 * forwards each call to the live FakeGate through a file-level pointer. Handle turns the call into
 * a trace line, answers reads from per-register scripts, then settles success from the failure
 * prefixes and counts before writing results back. A gate's constructor installs its clock and,
 * when asked, binds Entry as the driver entry; the destructor undoes both and clears the pointer,
 * so gates must not overlap. One mutex guards the scripts, events and trace, so calls from several
 * threads each leave a whole line.
 */
#include "FakeGate.h"

#include <cstdio>

#include "device/QzIpApi.h"

namespace fake {
namespace {
// Set by the constructor and cleared by the destructor. While it is null, Entry answers 0.
FakeGate* g_current = nullptr;
}

// %0*X pads to `digits` upper-case hex digits, so Hex(0xDF) is "DF" and Hex(0x8000, 4) is "8000".
// A wider value is printed in full.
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

// Time advances under the clock's lock, but the callback runs after it is released, because the
// gate's callback takes the gate's own mutex.
void ManualClock::Sleep(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_now += ms;
    }
    if (m_onSleep) m_onSleep(ms);
}

// traceSleeps is captured by value. With it set, each sleep becomes a code -1 line such as "sleep
// 100", added through Append under the gate mutex.
FakeGate::FakeGate(bool bindEntry, bool traceSleeps)
    : m_bound(bindEntry),
      m_clock([this, traceSleeps](uint32_t ms) {
          if (traceSleeps) {
              GateCall call;
              call.code = -1;
              call.text = "sleep " + std::to_string(ms);
              Append(std::move(call));
          }
      })
{
    // g_current is set before binding, so a call arriving through Entry straight after binding
    // already finds this gate.
    g_current = this;
    if (m_bound) BindDriverEntryForTest(&FakeGate::Entry);
    platform::SetClock(&m_clock);
}

FakeGate::~FakeGate()
{
    platform::SetClock(nullptr);
    if (m_bound) BindDriverEntryForTest(nullptr);
    g_current = nullptr;
}

// Replaces any earlier script for the register instead of extending it.
void FakeGate::SetUsb(uint8_t reg, std::vector<uint8_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_usb[reg] = std::deque<uint8_t>(values.begin(), values.end());
}

void FakeGate::SetSlic(uint8_t reg, std::vector<uint8_t> values)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_slic[reg] = std::deque<uint8_t>(values.begin(), values.end());
}

// Appends to the queue, whereas SetUsb and SetSlic replace their scripts.
void FakeGate::QueueEvents(std::vector<int32_t> events)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.insert(m_events.end(), events.begin(), events.end());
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

// rfind(p, 0) == 0 is a starts-with test. Trace() takes the lock, so the filtering works on a
// copy.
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

int32_t FakeGate::Entry(int32_t code, intptr_t arg, intptr_t param)
{
    return g_current ? g_current->Handle(code, arg, param) : 0;
}

// The last value is never popped, so a script {1, 2} reads 1, 2, 2 and so on. A missing or empty
// script returns false and leaves the caller's byte untouched.
bool FakeGate::NextValue(std::map<uint8_t, std::deque<uint8_t>>& scripts, uint8_t reg, uint8_t& value)
{
    auto it = scripts.find(reg);
    if (it == scripts.end() || it->second.empty()) return false;
    value = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return true;
}

void FakeGate::Append(GateCall call)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(std::move(call));
}

// The lock is held for the whole call, so the trace order is the handling order and scripts are
// consumed one read at a time.
int32_t FakeGate::Handle(int32_t code, intptr_t arg, intptr_t param)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    GateCall call;
    call.code = code;
    call.arg = arg;
    call.param = param;
    std::string& text = call.text;
    uint8_t* readInto = nullptr;
    bool haveValue = false;
    uint8_t value = 0;

    switch (code) {
    case qz::CODE_USB_TRANSFER: {
        auto* block = reinterpret_cast<qz::UsbRequestBlock*>(param);
        call.block = *block;
        // A SINGLE request with a count other than 1 is not single and falls through to usb.bad.
        const bool single = block->request == qz::USB_REQUEST_SINGLE && block->count == 1;
        // A block is well formed when the unused fields are zero, length equals count, there is a
        // buffer, and the marker fits the direction: 0 for reads, USB_WRITE_MARKER for writes. A
        // bad block is traced as usb.bad but still succeeds unless a failure prefix matches it.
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
            haveValue = NextValue(m_usb, reg, value);
            readInto = block->buffer;
        } else if (block->direction == qz::USB_DIR_WRITE && single) {
            // Only the first buffer byte is copied and printed.
            call.data.assign(block->buffer, block->buffer + 1);
            text = "usb.w " + std::to_string(reg) + "=" + Hex(block->buffer[0]);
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
        // The register number is cut to a byte for the script lookup, while the trace prints arg
        // in full.
        haveValue = NextValue(m_slic, static_cast<uint8_t>(arg), value);
        readInto = reinterpret_cast<uint8_t*>(param);
        break;
    case qz::CODE_SLIC_WRITE_REG:
        text = "slic.w " + std::to_string(arg) + "=" + Hex(static_cast<unsigned>(param));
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
    default:
        // Codes without their own format print code, arg and param in decimal, as in "code 18
        // 32768 77".
        text = "code " + std::to_string(code) + " " + std::to_string(arg) + " " + std::to_string(param);
        break;
    }

    // A call succeeds unless its line starts with a FailWhen prefix, or with a FailTimes prefix
    // that has calls left. Every matching count is decremented, even when a FailWhen prefix has
    // already failed the call.
    int32_t result = 1;
    for (auto& p : m_failPrefixes)
        if (text.rfind(p, 0) == 0) result = 0;
    for (auto& [prefix, left] : m_failCounts)
        if (left > 0 && text.rfind(prefix, 0) == 0) {
            --left;
            result = 0;
        }
    // Scripted bytes are written only on success, so a failed read leaves the caller's buffer as
    // it was.
    if (result && readInto && haveValue) *readInto = value;
    // An empty queue fails the event call even without any failure prefix. A call that fails
    // through a prefix leaves the queue untouched.
    if (code == qz::CODE_GET_PHONE_EVENT) {
        if (m_events.empty()) {
            result = 0;
        } else if (result) {
            *reinterpret_cast<int32_t*>(param) = m_events.front();
            m_events.pop_front();
        }
    }
    // The product id is written through param only on success.
    if (code == qz::CODE_QUERY_PRODUCT_ID && result) *reinterpret_cast<int32_t*>(param) = m_productId;
    // Recorded whatever the result, so failed calls still appear in the trace.
    m_calls.push_back(std::move(call));
    return result;
}

}  // namespace fake
