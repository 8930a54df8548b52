/*
 * Provides the process-wide clock. A steady-clock implementation serves whenever nothing is
 * installed, and SetClock swaps an atomic pointer that Clock reads, so a test clock reaches every
 * caller without locks.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class SteadyClock final : public IClock {
public:
    uint64_t NowMs() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock g_steadyClock;
std::atomic<IClock*> g_clock{nullptr};

}  // namespace

IClock& Clock()
{
    // Acquire pairs with SetClock's release, so an installed clock is seen fully constructed.
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_steadyClock;
}

void SetClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace platform
