// The shared tables at the bottom of the program: every timer with its
// period and printable name, every message with its own value.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/CallState.h"
#include "core/Messages.h"
#include "core/Timers.h"

namespace {

struct TimerRow {
    uint32_t id;
    uint32_t periodMs;
    const char* name;
};

// The periods the program's behaviour is built on (ms).
const TimerRow kExpectedTimers[] = {
    {2, 2000, "TIMER_START_DEVICE"},
    {3, 3000, "TIMER_RING_OFF"},   // the bell sounds this long
    {4, 1000, "TIMER_RING_ON"},    // the bell pauses this long
    {6, 2000, "TIMER_STATUS_POLL"},
    {7, 5000, "TIMER_RING_END"},
    {8, 1000, "TIMER_LINE_IDLE"},
    {9, 500, "TIMER_CALL_ICON"},
    {1070, 250, "TIMER_RECORD"},
};

TEST(TimerTable, EveryTimerHasItsPeriodAndName)
{
    EXPECT_EQ(std::size(kTimers), std::size(kExpectedTimers));
    for (const TimerRow& row : kExpectedTimers) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TimerPeriodMs(row.id), row.periodMs);
        EXPECT_STREQ(TimerName(row.id), row.name);
    }
}

TEST(TimerTable, IdsAreDistinctAndUnknownIdsHaveNoPeriod)
{
    std::set<uint32_t> ids;
    for (const TimerInfo& t : kTimers) EXPECT_TRUE(ids.insert(t.id).second) << t.name;
    EXPECT_EQ(TimerPeriodMs(5), 0u);
    EXPECT_STREQ(TimerName(5), "TIMER_?");
}

TEST(MessageTable, ValuesAreDistinctAndNamed)
{
    std::set<uint32_t> values;
    std::set<std::string> names;
    for (const MessageInfo& m : kMessages) {
        EXPECT_TRUE(values.insert(m.id).second) << m.name;
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        EXPECT_STREQ(MessageName(m.id), m.name);
    }
    EXPECT_EQ(WM_PHONE_KEY, 1225u);
    EXPECT_EQ(WM_PSTN_NOTIFY, 1124u);
    EXPECT_EQ(WM_DEVICE_ARRIVAL, 1424u);
    EXPECT_EQ(WM_DEVICE_REMOVAL, 1425u);
    EXPECT_EQ(WM_TRAY_NOTIFY, 0x1409u);
    EXPECT_STREQ(MessageName(1), "WM_?");
}

TEST(CallStateTable, StatesPrintTheirNames)
{
    EXPECT_STREQ(CallStateName(CALL_IDLE), "CALL_IDLE");
    EXPECT_STREQ(CallStateName(CALL_INCOMING), "CALL_INCOMING");
    EXPECT_STREQ(CallStateName(CALL_OUTGOING), "CALL_OUTGOING");
    EXPECT_STREQ(CallStateName(CALL_ACTIVE), "CALL_ACTIVE");
    EXPECT_STREQ(CallStateName(CALL_PSTN_IN), "CALL_PSTN_IN");
    EXPECT_STREQ(CallStateName(CALL_PSTN_OUT), "CALL_PSTN_OUT");
    EXPECT_STREQ(CallStateName(1), "CALL_?");
}

}  // namespace
