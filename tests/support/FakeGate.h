// A recording fake of the driver call gate, for every test that talks to the
// driver: each call becomes one line of a trace ("usb.w 18=DF",
// "slic.iw 20=8000", "sleep 100"), reads are answered from per-register
// scripts (or read back what was written, where asked), and chosen calls can
// be made to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
    // A name passed by address: the audio device (code 20), the mixer (31).
    std::string name;
};

enum class Chip { Usb, Slic };

struct GateOptions {
    // Binds itself as the driver's entry; when false something else routes
    // calls to FakeGate::Entry.
    bool bindEntry = true;
    // Installs its own clock that never sleeps; when false the test's
    // platform keeps its clock.
    bool ownClock = true;
    // The own clock's sleeps become "sleep <ms>" lines.
    bool traceSleeps = true;
};

class FakeGate {
public:
    using Options = GateOptions;

    // What it binds and installs is undone by the destructor. One at a time.
    explicit FakeGate(Options options = {});
    explicit FakeGate(bool bindEntry, bool traceSleeps = true) : FakeGate(Options{bindEntry, true, traceSleeps}) {}
    ~FakeGate();
    FakeGate(const FakeGate&) = delete;
    FakeGate& operator=(const FakeGate&) = delete;

    // Values returned by successive reads of a register; the last one stays.
    // A register without a script is not filled by a read, unless the chip
    // has a fill value.
    void SetUsb(uint8_t reg, std::vector<uint8_t> values);
    void SetSlic(uint8_t reg, std::vector<uint8_t> values);
    // Reads of the chip's registers that have no script answer `value`.
    void FillUnscripted(Chip chip, uint8_t value);
    // A written value of these registers (all, when empty) is what later
    // reads answer, as a chip keeps its writes.
    void KeepWrites(Chip chip, std::set<uint8_t> regs = {});
    // What the next read of a register would answer; 0 when nothing would.
    uint8_t Register(Chip chip, uint8_t reg) const;

    // Events handed out by code 7, one per call; none left = result 0.
    void QueueEvents(std::vector<int32_t> events);
    // Code 4's answer (0 unless set).
    void SetProductId(int32_t id);
    // Results of code 20, in order of calls; 1 once the list runs out.
    void SetAudioAnswers(std::vector<int32_t> answers);
    // Code 31's result, the mixer handle (7 unless set).
    void SetMixerHandle(int32_t handle);
    // Code 16's result (1 unless set: the device comes with its arrival).
    void SetRegisterResult(int32_t result);
    // The window sink of the last code 16, and of the last mixer block.
    QzWindowSink* RegisteredSink() const;
    QzWindowSink* MixerWindow() const;

    // Calls whose trace line starts with `prefix` return 0.
    void FailWhen(std::string prefix);
    // The next `times` calls whose trace line starts with `prefix` return 0;
    // later ones succeed (a transfer that fails now and then).
    void FailTimes(std::string prefix, int times);
    // Every n-th call whose trace line is exactly `line` returns 0 (n = 0:
    // none), as transfers fail now and then on a bad bus.
    void FailEvery(std::string line, int n);
    void ClearFailures();

    // Called after each call is recorded, outside the gate's lock.
    void OnCall(std::function<void(const GateCall&)> observer);

    std::vector<std::string> Trace() const;
    std::vector<GateCall> Calls() const;
    std::vector<GateCall> Calls(int32_t code) const;
    int Count(int32_t code) const;
    // The modes given to the line mode switch (code 25), in order.
    std::vector<intptr_t> LineModes() const;
    // The trace without lines starting with one of `prefixes`.
    std::vector<std::string> TraceWithout(const std::vector<std::string>& prefixes) const;
    void ClearTrace();

    static int32_t Entry(int32_t code, intptr_t arg, intptr_t param);

private:
    struct Registers {
        std::map<uint8_t, std::deque<uint8_t>> scripts;
        std::optional<uint8_t> fill;
        bool keepAll = false;
        std::set<uint8_t> keep;
        bool Next(uint8_t reg, uint8_t& value);
        void Written(uint8_t reg, uint8_t value);
    };
    Registers& Of(Chip chip) { return chip == Chip::Usb ? m_usb : m_slic; }
    const Registers& Of(Chip chip) const { return chip == Chip::Usb ? m_usb : m_slic; }

    int32_t Handle(int32_t code, intptr_t arg, intptr_t param);
    void Append(GateCall call);

    mutable std::mutex m_mutex;
    Registers m_usb;
    Registers m_slic;
    std::deque<int32_t> m_events;
    int32_t m_productId = 0;
    std::vector<int32_t> m_audioAnswers;
    size_t m_audioCalls = 0;
    int32_t m_mixerHandle = 7;
    int32_t m_registerResult = 1;
    QzWindowSink* m_sink = nullptr;
    QzWindowSink* m_mixerWindow = nullptr;
    std::vector<std::string> m_failPrefixes;
    std::vector<std::pair<std::string, int>> m_failCounts;
    struct FailEveryRule {
        std::string line;
        int every = 0;
        int seen = 0;
    };
    std::vector<FailEveryRule> m_failEvery;
    std::function<void(const GateCall&)> m_observer;
    std::vector<GateCall> m_calls;
    Options m_options;
    ManualClock m_clock;
};

// Formats a byte as two upper-case hex digits.
std::string Hex(unsigned value, int digits = 2);

}  // namespace fake
