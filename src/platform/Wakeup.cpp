#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/System.h"

namespace platform {
namespace {

class SteadyWakeup final : public IWakeup {
public:
    bool Wait(uint32_t ms) override
    {
        std::unique_lock lock(m_mutex);
        const bool woken = m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_woken; });
        m_woken = false;
        return woken;
    }
    void Wake() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_cond.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_woken = false;
};

}  // namespace

std::unique_ptr<IWakeup> NewSteadyWakeup() { return std::make_unique<SteadyWakeup>(); }

}  // namespace platform
