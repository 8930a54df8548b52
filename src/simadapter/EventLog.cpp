/*
 * Stamps event lines with a time of day that only moves forward and keeps the newest kKeep lines
 * under rising sequence numbers. EventClock takes the local time of day once, at construction, and
 * adds the steady clock's elapsed time from then on. EventLog::Append stamps and numbers each
 * line. Read hands a reader only the lines after the number it last saw.
 */
#include "simadapter/EventLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qzsim {

namespace {

constexpr uint64_t kMsPerDay = 24ull * 3600 * 1000;

uint64_t SteadyNowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t LocalMsOfDayNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    // For example, 13:05:07.250 gives ((13*60+5)*60+7)*1000+250 = 47107250.
    return ((static_cast<uint64_t>(tm.tm_hour) * 60 + static_cast<uint64_t>(tm.tm_min)) * 60 +
            static_cast<uint64_t>(tm.tm_sec)) * 1000 + static_cast<uint64_t>(ms);
}

}  // namespace

std::string FormatStamp(uint64_t msOfDay)
{
    // Hours are not wrapped: 90000000 ms formats as "25:00:00.000".
    const uint64_t ms = msOfDay % 1000;
    const uint64_t s = msOfDay / 1000;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                  static_cast<unsigned long long>(ms));
    return buf;
}

// Only the starting time of day is reduced modulo one day. Time elapsed after that is added
// unreduced.
EventClock::EventClock(uint64_t startMsOfDay, SteadyMsFn steadyMs)
    : m_startMsOfDay(startMsOfDay % kMsPerDay), m_steadyMs(steadyMs), m_steadyStartMs(steadyMs())
{
}

const EventClock& EventClock::Process()
{
    // A function-local static, built on the first call; C++ makes that initialisation thread-safe.
    static const EventClock clock(LocalMsOfDayNow(), SteadyNowMs);
    return clock;
}

uint64_t EventClock::MsOfDay() const
{
    const uint64_t now = m_steadyMs();
    // A steady function that reads below its starting value counts as no elapsed time, instead of
    // wrapping to a huge stamp.
    return m_startMsOfDay + (now > m_steadyStartMs ? now - m_steadyStartMs : 0);
}

uint64_t EventLog::Append(const std::string& text)
{
    // Numbering starts at 1, so Read(0, ...) returns every line kept.
    m_lines.emplace_back(++m_seq, m_clock->Stamp() + " " + text);
    while (m_lines.size() > kKeep) m_lines.pop_front();
    return m_seq;
}

uint64_t EventLog::Read(uint64_t afterSeq, std::vector<std::string>* out) const
{
    // With nothing newer than afterSeq, afterSeq comes back unchanged, so a reader's position
    // never moves backwards.
    uint64_t last = afterSeq;
    for (const auto& [seq, text] : m_lines) {
        if (seq <= afterSeq) continue;
        if (out) out->push_back(text);
        last = seq;
    }
    return last;
}

}  // namespace qzsim
