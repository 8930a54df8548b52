// The wake-up on the real clock: a wait runs out, or ends at once when woken
// from another thread; a wake given before the wait is kept, once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/System.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(SteadyWakeupTest, AWaitNobodyEndsRunsOut)
{
    auto wake = platform::NewSteadyWakeup();
    const auto start = Clock::now();
    EXPECT_FALSE(wake->Wait(30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(SteadyWakeupTest, AWakeBeforeTheWaitIsKeptOnce)
{
    auto wake = platform::NewSteadyWakeup();
    wake->Wake();
    wake->Wake();  // two wakes before a wait are one
    EXPECT_TRUE(wake->Wait(60000));
    EXPECT_FALSE(wake->Wait(10));
}

TEST(SteadyWakeupTest, AWakeFromAnotherThreadEndsTheWaitAtOnce)
{
    auto wake = platform::NewSteadyWakeup();
    for (int round = 0; round < 20; ++round) {
        std::promise<void> waiting;
        auto result = std::async(std::launch::async, [&] {
            waiting.set_value();
            return wake->Wait(60000);
        });
        waiting.get_future().wait();
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // often inside the wait
        wake->Wake();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "round " << round;
        EXPECT_TRUE(result.get());
    }
    EXPECT_FALSE(wake->Wait(1)) << "every wake was used up";
}

}  // namespace
