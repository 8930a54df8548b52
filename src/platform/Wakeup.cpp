#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/System.h"

namespace platform {
namespace {

// A futex word that is 1 while a wake is pending. A wait that runs out is
// one system call, where a condition variable takes two (the wait, then
// waking its mutex's non-existent waiters): the monitor loop's rests are
// most of what the program does while the telephone rests.
class SteadyWakeup final : public IWakeup {
public:
    bool Wait(uint32_t ms) override
    {
        if (m_pending.exchange(0) != 0) return true;
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(ms / 1000);
        deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        for (;;) {
            // An absolute deadline: an interrupted or spurious return waits
            // only for what is left.
            const long r = syscall(SYS_futex, Word(), FUTEX_WAIT_BITSET_PRIVATE, 0u, &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
            const int error = r == 0 ? 0 : errno;
            if (m_pending.exchange(0) != 0) return true;
            if (error == ETIMEDOUT) return false;
        }
    }

    void Wake() override
    {
        if (m_pending.exchange(1) == 0) syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
                  "the futex word is a plain 32-bit word");
    uint32_t* Word() { return reinterpret_cast<uint32_t*>(&m_pending); }

    std::atomic<uint32_t> m_pending{0};
};

}  // namespace

std::unique_ptr<IWakeup> NewSteadyWakeup() { return std::make_unique<SteadyWakeup>(); }

}  // namespace platform
