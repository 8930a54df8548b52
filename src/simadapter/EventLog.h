// The simulated adapter's event log: numbered lines, each stamped with the
// time of day as "HH:MM:SS.mmm", kept up to a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace qzsim {

// "HH:MM:SS.mmm" for ms since a midnight; past 24 h the hours go on (24:00:00.000).
std::string FormatStamp(uint64_t msOfDay);

// The clock of the stamps: the local time of day when it started plus the
// steady clock's time since. Stamps never go back, neither when the wall
// clock is set back nor at midnight, where the hours go on past 23.
class EventClock {
public:
    using SteadyMsFn = uint64_t (*)();

    EventClock(uint64_t startMsOfDay, SteadyMsFn steadyMs);
    // The process's clock, started at its first use.
    static const EventClock& Process();

    uint64_t MsOfDay() const;
    std::string Stamp() const { return FormatStamp(MsOfDay()); }

private:
    uint64_t m_startMsOfDay;
    SteadyMsFn m_steadyMs;
    uint64_t m_steadyStartMs;
};

// Not locked: the adapter's mutex guards it.
class EventLog {
public:
    static constexpr size_t kKeep = 2000;

    explicit EventLog(const EventClock& clock = EventClock::Process()) : m_clock(&clock) {}

    // Stamps and keeps a line; returns its sequence number.
    uint64_t Append(const std::string& text);
    uint64_t LastSeq() const { return m_seq; }
    // Lines after `afterSeq` into `out` (may be null); returns the sequence
    // number of the last one, afterSeq when none is new.
    uint64_t Read(uint64_t afterSeq, std::vector<std::string>* out) const;

private:
    const EventClock* m_clock;
    std::deque<std::pair<uint64_t, std::string>> m_lines;
    uint64_t m_seq = 0;
};

}  // namespace qzsim
