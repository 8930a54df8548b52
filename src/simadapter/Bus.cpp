#include "simadapter/Bus.h"

#include <algorithm>
#include <thread>

namespace qzsim {

namespace {
// How late a transfer may start and still count as following the previous
// one on the bus.
constexpr auto kCatchUp = std::chrono::microseconds(500);
}  // namespace

bool FaultDice::Roll(uint32_t percent)
{
    if (percent == 0) return false;
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state % 100 < percent;
}

void Bus::SetSleeper(SleepFn sleep, void* context)
{
    m_sleep = sleep;
    m_sleepContext = context;
}

uint32_t Bus::SetFailPercent(uint32_t percent)
{
    m_failPercent = std::min<uint32_t>(percent, 100);
    return m_failPercent;
}

void Bus::Spend()
{
    if (m_sleep) {
        m_sleep(m_sleepContext, m_transferUs);
        return;
    }
    if (m_transferUs == 0) return;
    // Back-to-back transfers follow the bus schedule, so that the wake-up
    // latency of one sleep is taken out of the next rather than adding up.
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto nominal = m_freeAt;
    const auto start = (now > nominal && now - nominal < kCatchUp) ? nominal : std::max(now, nominal);
    m_freeAt = start + microseconds(m_transferUs);
    std::this_thread::sleep_until(m_freeAt);
}

bool Bus::Fails()
{
    ++m_transfers;
    if (!m_dice.Roll(m_failPercent)) return false;
    ++m_failedTransfers;
    return true;
}

}  // namespace qzsim
