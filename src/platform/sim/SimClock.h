// Virtual time. It moves only when a test advances it (through SimUi) or
// when logic sleeps: a sleep moves the clock forward at once and runs
// nothing meanwhile, as a blocked thread would.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

namespace platform::sim {

class SimLog;

class SimClock final : public IClock {
public:
    explicit SimClock(SimLog* log = nullptr) : m_log(log) {}

    uint64_t NowMs() override { return m_now.load(); }
    void Sleep(uint32_t ms) override;

    // Moves the clock to `ms` if that is later than now.
    void AdvanceTo(uint64_t ms);
    // Total virtual time spent in Sleep, in ms.
    uint64_t SleptMs() const { return m_slept.load(); }

private:
    SimLog* m_log;
    std::atomic<uint64_t> m_now{0};
    std::atomic<uint64_t> m_slept{0};
};

}  // namespace platform::sim
