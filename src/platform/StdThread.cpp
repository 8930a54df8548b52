/*
 * Runs each function on its own std::thread and sets a shared flag when it returns.
 */
#include "platform/StdThread.h"

namespace platform {

StdThread::StdThread(std::function<void()> fn)
    : m_thread([finished = m_finished, f = std::move(fn)] {
          f();
          finished->store(true, std::memory_order_release);
      })
{
}

StdThread::~StdThread()
{
    // Released by its own function: nothing to wait for.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
    // After a detach, Join finds nothing joinable and returns.
    Join();
}

void StdThread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

std::unique_ptr<IThread> StdThreads::Start(std::function<void()> fn) { return std::make_unique<StdThread>(std::move(fn)); }

}  // namespace platform
