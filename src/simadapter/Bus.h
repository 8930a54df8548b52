// The adapter's USB bus: the time each transfer takes, shared by all
// callers, and the fault dice that make a share of the transfers fail.
#pragma once

#include <chrono>
#include <cstdint>

namespace qzsim {

// xorshift32: the same faults again for the same seed.
class FaultDice {
public:
    explicit FaultDice(uint32_t seed) : m_state(seed ? seed : 1) {}
    // True for about `percent` of the rolls.
    bool Roll(uint32_t percent);

private:
    uint32_t m_state;
};

// Not locked: the adapter's mutex guards it, which also makes transfers of
// several threads queue behind each other as on the bus.
class Bus {
public:
    using SleepFn = void (*)(void* context, uint32_t us);

    Bus(uint32_t transferUs, uint32_t failPercent, uint32_t seed)
        : m_transferUs(transferUs), m_failPercent(failPercent > 100 ? 100 : failPercent), m_dice(seed)
    {
    }

    // What a transfer waits with (nullptr: real time, on the bus schedule).
    void SetSleeper(SleepFn sleep, void* context);
    void SetTransferUs(uint32_t us) { m_transferUs = us; }
    // Clamped to 100; returns what is set.
    uint32_t SetFailPercent(uint32_t percent);

    // The time one transfer takes.
    void Spend();
    // Counts one transfer; true when it fails.
    bool Fails();

    uint32_t Transfers() const { return m_transfers; }
    uint32_t FailedTransfers() const { return m_failedTransfers; }

private:
    uint32_t m_transferUs;
    uint32_t m_failPercent;
    FaultDice m_dice;
    uint32_t m_transfers = 0;
    uint32_t m_failedTransfers = 0;
    SleepFn m_sleep = nullptr;
    void* m_sleepContext = nullptr;
    std::chrono::steady_clock::time_point m_freeAt{};  // when the next transfer may start
};

}  // namespace qzsim
