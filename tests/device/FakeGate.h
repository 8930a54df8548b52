// A recording fake of the driver call gate: every call becomes one line of a
// trace ("usb.w 18=DF", "slic.iw 20=8000", "sleep 100"), reads are answered
// from per-register scripts, and chosen calls can be made to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/QzIpSysAbi.h"
#include "platform/Clock.h"

namespace fake {

// A clock that never sleeps: each Sleep advances virtual time and is traced.
class ManualClock final : public platform::IClock {
public:
    explicit ManualClock(std::function<void(uint32_t)> onSleep) : m_onSleep(std::move(onSleep)) {}
    uint64_t NowMs() override;
    void Sleep(uint32_t ms) override;

private:
    std::mutex m_mutex;
    uint64_t m_now = 0;
    std::function<void(uint32_t)> m_onSleep;
};

struct GateCall {
    int32_t code = 0;
    intptr_t arg = 0;
    intptr_t param = 0;
    std::string text;  // the trace line
    // Code 2: the block as sent and, for writes, the bytes of its buffer.
    qz::UsbRequestBlock block{};
    std::vector<uint8_t> data;
};

class FakeGate {
public:
    // Binds itself as the driver's entry (unless `bindEntry` is false, when
    // something else routes calls to Entry) and installs its clock; both are
    // undone by the destructor. One at a time.
    explicit FakeGate(bool bindEntry = true, bool traceSleeps = true);
    ~FakeGate();
    FakeGate(const FakeGate&) = delete;
    FakeGate& operator=(const FakeGate&) = delete;

    // Values returned by successive reads of a register; the last one stays.
    // A register without a script is not filled by a read.
    void SetUsb(uint8_t reg, std::vector<uint8_t> values);
    void SetSlic(uint8_t reg, std::vector<uint8_t> values);
    // Events handed out by code 7, one per call; none left = result 0.
    void QueueEvents(std::vector<int32_t> events);
    void SetProductId(int32_t id) { m_productId = id; }
    // Calls whose trace line starts with `prefix` return 0.
    void FailWhen(std::string prefix) { m_failPrefixes.push_back(std::move(prefix)); }
    // The next `times` calls whose trace line starts with `prefix` return 0;
    // later ones succeed (a transfer that fails now and then).
    void FailTimes(std::string prefix, int times) { m_failCounts.emplace_back(std::move(prefix), times); }
    void ClearFailures()
    {
        m_failPrefixes.clear();
        m_failCounts.clear();
    }

    std::vector<std::string> Trace() const;
    std::vector<GateCall> Calls() const;
    // The trace without lines starting with one of `prefixes`.
    std::vector<std::string> TraceWithout(const std::vector<std::string>& prefixes) const;
    void ClearTrace();

    static int32_t Entry(int32_t code, intptr_t arg, intptr_t param);

private:
    int32_t Handle(int32_t code, intptr_t arg, intptr_t param);
    bool NextValue(std::map<uint8_t, std::deque<uint8_t>>& scripts, uint8_t reg, uint8_t& value);
    void Append(GateCall call);

    mutable std::mutex m_mutex;
    std::map<uint8_t, std::deque<uint8_t>> m_usb;
    std::map<uint8_t, std::deque<uint8_t>> m_slic;
    std::deque<int32_t> m_events;
    int32_t m_productId = 0;
    std::vector<std::string> m_failPrefixes;
    std::vector<std::pair<std::string, int>> m_failCounts;
    std::vector<GateCall> m_calls;
    bool m_bound;
    ManualClock m_clock;
};

// Formats a byte as two upper-case hex digits.
std::string Hex(unsigned value, int digits = 2);

}  // namespace fake
