// Time stamps of the simulated adapter's event log: the printed form that
// scripts parse, and a clock that never goes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simadapter/EventLog.h"

namespace {

using qzsim::EventClock;
using qzsim::EventLog;
using qzsim::FormatStamp;

uint64_t g_steadyMs = 0;
uint64_t FakeSteadyMs() { return g_steadyMs; }

constexpr uint64_t kHourMs = 3600 * 1000;

TEST(EventStamp, PrintedAsHoursMinutesSecondsAndMs)
{
    EXPECT_EQ(FormatStamp(0), "00:00:00.000");
    EXPECT_EQ(FormatStamp(((1 * 60 + 2) * 60 + 3) * 1000 + 4), "01:02:03.004");
    EXPECT_EQ(FormatStamp(24 * kHourMs - 1), "23:59:59.999");
}

TEST(EventStamp, RunsOnPastMidnightInsteadOfStartingAgain)
{
    g_steadyMs = 5000000;  // the steady clock's origin is not the day's
    const EventClock clock(24 * kHourMs - 500, FakeSteadyMs);  // 23:59:59.500
    EXPECT_EQ(clock.Stamp(), "23:59:59.500");
    g_steadyMs += 700;
    EXPECT_EQ(clock.Stamp(), "24:00:00.200");
    g_steadyMs += kHourMs;
    EXPECT_EQ(clock.Stamp(), "25:00:00.200");
}

TEST(EventStamp, FollowsTheSteadyClockOnly)
{
    g_steadyMs = 100;
    const EventClock clock(10 * kHourMs, FakeSteadyMs);
    g_steadyMs += 1234;
    EXPECT_EQ(clock.Stamp(), "10:00:01.234");
    // A steady source that stands still (or a read before the start) gives
    // the start, never an earlier time.
    g_steadyMs = 50;
    EXPECT_EQ(clock.Stamp(), "10:00:00.000");
}

TEST(EventStamp, LogLinesCarryTheClocksStampAndKeepTheirOrder)
{
    g_steadyMs = 0;
    const EventClock clock(23 * kHourMs + 59 * 60000 + 59000, FakeSteadyMs);  // 23:59:59.000
    EventLog log(clock);
    log.Append("bell on");
    g_steadyMs += 1500;
    const uint64_t second = log.Append("bell off");
    std::vector<std::string> lines;
    EXPECT_EQ(log.Read(0, &lines), second);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "23:59:59.000 bell on");
    EXPECT_EQ(lines[1], "24:00:00.500 bell off");
    lines.clear();
    EXPECT_EQ(log.Read(second, &lines), second);
    EXPECT_TRUE(lines.empty());
}

TEST(EventStamp, LogKeepsItsLimit)
{
    g_steadyMs = 0;
    const EventClock clock(0, FakeSteadyMs);
    EventLog log(clock);
    for (size_t i = 0; i < EventLog::kKeep + 5; ++i) log.Append("line " + std::to_string(i));
    std::vector<std::string> lines;
    log.Read(0, &lines);
    ASSERT_EQ(lines.size(), EventLog::kKeep);
    EXPECT_EQ(lines.front(), "00:00:00.000 line 5");
}

}  // namespace
