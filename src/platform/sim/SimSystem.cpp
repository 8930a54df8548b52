/*
 * Implements the small test services. Settings are a map keyed by group and key that counts its
 * reads. Process starts are appended to a record, with an optional hook. UUIDs come from a
 * counter. Threads keep their functions and run them only when the test or a Join asks. A wake-up
 * runs the test's meanwhile step in place of other threads, then ends the wait either at the wake
 * time or by sleeping the virtual clock to the deadline, and records each wait.
 */
#include "platform/sim/SimSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "platform/sim/SimLog.h"

namespace platform::sim {

std::optional<std::string> SimSettings::ReadString(const std::string& group, const std::string& key)
{
    // Counted even when the key is missing, so Reads reports lookups, not hits.
    ++m_reads;
    auto it = m_values.find({group, key});
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

void SimSettings::EnsureGroup(const std::string& group) { m_groups.insert(group); }

void SimSettings::Set(const std::string& group, const std::string& key, const std::string& value)
{
    // Set also creates the group, so HasGroup is true after any Set in it.
    m_groups.insert(group);
    m_values[{group, key}] = value;
}

bool SimProcess::StartDetached(const std::string& program, bool hidden)
{
    m_log.Add("StartProcess " + program);
    m_starts.push_back({program, hidden});
    if (onStart) onStart(m_starts.back());
    // The start is logged, recorded and passed to onStart even when the configured result is
    // failure.
    return m_result;
}

std::string SimUuid::NewUuidString()
{
    // A failing call gives an empty string and does not use up a number.
    if (m_fail) return {};
    char text[40];
    // The counter fills the last twelve hex digits, so the first call gives ...000000000001 and
    // each call after it gives the next number.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", m_next++);
    return text;
}

namespace {

void RunState(SimThreads::State& s)
{
    // The running flag makes a re-entrant call, such as the function joining its own thread,
    // return at once instead of running fn a second time.
    if (s.finished || s.running) return;  // a thread that joins itself returns
    s.running = true;
    if (s.fn) s.fn();
    s.running = false;
    s.finished = true;
}

class SimThread final : public IThread {
public:
    explicit SimThread(std::shared_ptr<SimThreads::State> state) : m_state(std::move(state)) {}
    // Runs the function on the joining thread if it has not run yet; after that, Join does
    // nothing.
    void Join() override { RunState(*m_state); }
    bool Finished() const override { return m_state->finished; }

private:
    std::shared_ptr<SimThreads::State> m_state;
};

}  // namespace

std::unique_ptr<IThread> SimThreads::Start(std::function<void()> fn)
{
    m_log.Add("StartThread");
    auto state = std::make_shared<State>();
    state->fn = std::move(fn);
    m_threads.push_back(state);
    return std::make_unique<SimThread>(state);
}

class SimWakeup final : public IWakeup {
public:
    explicit SimWakeup(SimThreads& threads) : m_threads(threads) {}

    bool Wait(uint32_t ms) override
    {
        IClock& clock = platform::Clock();
        const uint64_t start = clock.NowMs();
        m_threads.m_log.Add("Wait " + std::to_string(ms));
        // A waiter that was already woken skips the meanwhile step. The step is copied out under
        // the lock and run without it, so it may call SetMeanwhile or wait in turn without
        // blocking on the mutex.
        if (!m_woken.load()) {
            std::function<void()> meanwhile;
            {
                std::lock_guard lock(m_threads.m_waitMutex);
                meanwhile = m_threads.m_meanwhile;
            }
            if (meanwhile) meanwhile();
        }
        WaitRecord record;
        record.askedMs = ms;
        if (m_woken.exchange(false)) {
            record.woken = true;
            // A wake stamped before this wait began counts as happening at its start. For example,
            // start 100, woken at 130 and ms 50 give waitedMs 30, while a wake stamped at 200 is
            // capped to 50.
            const uint64_t at = std::max(m_wokenAt.load(), start);
            record.waitedMs = std::min<uint64_t>(at - start, ms);
            m_threads.m_log.Add("Woken");
        } else {
            const uint64_t now = clock.NowMs();
            // When the meanwhile step already moved time past the deadline, no further sleep is
            // taken, yet waitedMs is still the asked ms.
            if (now < start + ms) clock.Sleep(static_cast<uint32_t>(start + ms - now));
            record.waitedMs = ms;
        }
        m_threads.Record(record);
        return record.woken;
    }

    void Wake() override
    {
        // The stamp is stored before the flag, and both atomics use sequentially consistent order,
        // so a waiter that sees the flag also sees the stamp.
        m_wokenAt = platform::Clock().NowMs();
        m_woken = true;
    }

private:
    SimThreads& m_threads;
    std::atomic<bool> m_woken{false};
    std::atomic<uint64_t> m_wokenAt{0};
};

std::unique_ptr<IWakeup> SimThreads::NewWakeup() { return std::make_unique<SimWakeup>(*this); }

void SimThreads::SetMeanwhile(std::function<void()> step)
{
    std::lock_guard lock(m_waitMutex);
    m_meanwhile = std::move(step);
}

std::vector<WaitRecord> SimThreads::Waits() const
{
    std::lock_guard lock(m_waitMutex);
    return m_waits;
}

void SimThreads::ClearWaits()
{
    std::lock_guard lock(m_waitMutex);
    m_waits.clear();
}

void SimThreads::Record(const WaitRecord& record)
{
    std::lock_guard lock(m_waitMutex);
    m_waits.push_back(record);
}

bool SimThreads::Finished(std::size_t index) const { return index < m_threads.size() && m_threads[index]->finished; }

bool SimThreads::Run(std::size_t index)
{
    if (index >= m_threads.size()) return false;
    RunState(*m_threads[index]);
    return true;
}

void SimThreads::RunAll()
{
    // The size is read again on each pass, so threads started by a running function are run as
    // well.
    for (std::size_t i = 0; i < m_threads.size(); ++i) Run(i);
}

}  // namespace platform::sim
