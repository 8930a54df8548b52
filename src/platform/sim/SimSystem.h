// Settings, process starts, UUIDs and threads for tests: a map, a record,
// a counter and kept thread functions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/System.h"

namespace platform::sim {

class SimLog;

class SimSettings final : public ISettings {
public:
    std::optional<std::string> ReadString(const std::string& group, const std::string& key) override;
    void EnsureGroup(const std::string& group) override;

    void Set(const std::string& group, const std::string& key, const std::string& value);
    bool HasGroup(const std::string& group) const { return m_groups.count(group) != 0; }
    int Reads() const { return m_reads; }

private:
    std::set<std::string> m_groups;
    std::map<std::pair<std::string, std::string>, std::string> m_values;
    int m_reads = 0;
};

struct ProcessStart {
    std::string program;
    bool hidden = false;
};

class SimProcess final : public IProcess {
public:
    explicit SimProcess(SimLog& log) : m_log(log) {}
    bool StartDetached(const std::string& program, bool hidden) override;

    void SetResult(bool ok) { m_result = ok; }
    const std::vector<ProcessStart>& Starts() const { return m_starts; }
    // Runs at every start, after it was recorded (a started program that
    // comes up, say).
    std::function<void(const ProcessStart&)> onStart;

private:
    SimLog& m_log;
    bool m_result = true;
    std::vector<ProcessStart> m_starts;
};

// Distinct, predictable UUIDs: 00000000-0000-4000-8000-000000000001, ...2, ...
class SimUuid final : public IUuid {
public:
    std::string NewUuidString() override;
    void SetFail(bool fail) { m_fail = fail; }

private:
    unsigned long long m_next = 1;
    bool m_fail = false;
};

// One wait of a wake-up on virtual time.
struct WaitRecord {
    uint32_t askedMs = 0;
    uint64_t waitedMs = 0;  // virtual time until the wake or the deadline
    bool woken = false;
};

// A started thread's function is kept, not run: the test runs it (Run,
// RunAll) or drives its passes itself. Join runs a function that has not
// run yet on the joining thread, so a stop-then-join sequence ends.
//
// Wake-ups wait on the installed (virtual) clock. A wait first runs the
// test's meanwhile step, which stands for the other threads working while
// this one waits: it may move virtual time and wake the waiter. The wait
// then ends at the moment of the wake, or else at its deadline.
class SimThreads final : public IThreads {
public:
    explicit SimThreads(SimLog& log) : m_log(log) {}
    std::unique_ptr<IThread> Start(std::function<void()> fn) override;
    std::unique_ptr<IWakeup> NewWakeup() override;

    // Runs inside every wait until replaced (nullptr: nothing happens
    // meanwhile).
    void SetMeanwhile(std::function<void()> step);
    std::vector<WaitRecord> Waits() const;
    void ClearWaits();

    std::size_t Count() const { return m_threads.size(); }
    bool Finished(std::size_t index) const;
    // Runs thread `index` to its end if it has not run; false if there is none.
    bool Run(std::size_t index);
    void RunAll();

    struct State {
        std::function<void()> fn;
        bool running = false;
        bool finished = false;
    };

private:
    friend class SimWakeup;
    void Record(const WaitRecord& record);

    SimLog& m_log;
    std::vector<std::shared_ptr<State>> m_threads;
    mutable std::mutex m_waitMutex;  // waits may come from a real thread
    std::vector<WaitRecord> m_waits;
    std::function<void()> m_meanwhile;
};

}  // namespace platform::sim
