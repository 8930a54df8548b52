// Threads that really run, on std::thread: the desktop's IThreads, and the
// one that tests and benchmarks on real threads use too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/System.h"

namespace platform {

class StdThread final : public IThread {
public:
    explicit StdThread(std::function<void()> fn);
    // Joins, unless the thread releases itself from its own function.
    ~StdThread() override;
    StdThread(const StdThread&) = delete;
    StdThread& operator=(const StdThread&) = delete;

    // Harmless when repeated, and a no-op on the thread itself.
    void Join() override;
    bool Finished() const override { return m_finished->load(std::memory_order_acquire); }
    // For per-thread figures (CPU clock) in benchmarks.
    std::thread::native_handle_type NativeHandle() { return m_thread.native_handle(); }

private:
    // Shared with the running function: a thread that released itself still
    // sets it after this object is gone.
    std::shared_ptr<std::atomic<bool>> m_finished = std::make_shared<std::atomic<bool>>(false);
    std::thread m_thread;  // last: starts after the flag exists
};

class StdThreads final : public IThreads {
public:
    std::unique_ptr<IThread> Start(std::function<void()> fn) override;
};

}  // namespace platform
