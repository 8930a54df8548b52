/*
 * Sleep logs the request, then moves both the clock and the running sleep total forward at once;
 * AdvanceTo only ever moves the clock forward.
 */
#include "platform/sim/SimClock.h"

#include <string>

#include "platform/sim/SimLog.h"

namespace platform::sim {

void SimClock::Sleep(uint32_t ms)
{
    if (m_log) m_log->Add("Sleep " + std::to_string(ms));
    m_slept += ms;
    m_now += ms;
}

void SimClock::AdvanceTo(uint64_t ms)
{
    uint64_t now = m_now.load();
    // The loop retries only when another thread changed the clock meanwhile; a target at or before
    // the current time leaves the clock as it is.
    while (now < ms && !m_now.compare_exchange_weak(now, ms)) {
    }
}

}  // namespace platform::sim
