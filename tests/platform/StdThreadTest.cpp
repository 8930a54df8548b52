// Threads on std::thread: the function runs on a thread of its own, its end
// is reported, and a thread may release itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/StdThread.h"

namespace {

TEST(StdThreadsTest, RunsTheFunctionOnItsOwnThreadAndReportsItsEnd)
{
    platform::StdThreads threads;
    std::atomic<bool> otherThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    auto t = threads.Start([&] { otherThread = std::this_thread::get_id() != caller; });
    t->Join();
    EXPECT_TRUE(t->Finished());
    EXPECT_TRUE(otherThread.load());
    t->Join();  // a second join is harmless
}

TEST(StdThreadsTest, NotFinishedWhileTheFunctionRuns)
{
    platform::StdThreads threads;
    std::promise<void> release;
    auto t = threads.Start([gate = release.get_future().share()] { gate.wait(); });
    EXPECT_FALSE(t->Finished());
    release.set_value();
    t->Join();
    EXPECT_TRUE(t->Finished());
}

TEST(StdThreadsTest, AThreadReleasedByItsOwnFunctionEndsCleanly)
{
    platform::StdThreads threads;
    std::unique_ptr<platform::IThread> self;
    std::promise<void> started;
    // The promise lives with the function, which outlives the released object.
    auto end = std::make_shared<std::promise<void>>();
    std::future<void> done = end->get_future();
    self = threads.Start([&self, end, begin = started.get_future().share()] {
        begin.wait();
        self->Join();  // on itself: returns at once
        self.reset();  // released here: no join of itself, no abort, no write to it
        end->set_value();
    });
    started.set_value();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(self, nullptr);
}

}  // namespace
