// Kernel and shell services: settings, processes, UUIDs, threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Per-user settings: `group` is a path such as "Software/Skype/Phone" in the
// store of (organisation, application).
class ISettings {
public:
    virtual ~ISettings() = default;
    virtual std::optional<std::string> ReadString(const std::string& group, const std::string& key) = 0;
    // Creates the group if it is missing.
    virtual void EnsureGroup(const std::string& group) = 0;
};

class IProcess {
public:
    virtual ~IProcess() = default;
    // Starts `program` detached (no shell; the path is taken as it stands),
    // hidden when asked. False when it could not be started.
    virtual bool StartDetached(const std::string& program, bool hidden) = 0;
};

class IUuid {
public:
    virtual ~IUuid() = default;
    // A fresh UUID in its 36-character lower-case string form; empty on failure.
    virtual std::string NewUuidString() = 0;
};

class IThread {
public:
    virtual ~IThread() = default;
    // Waits for the thread's function to return.
    virtual void Join() = 0;
    virtual bool Finished() const = 0;
};

// A thread's interruptible wait between rounds of work: Wait returns when
// `ms` have passed or as soon as another thread calls Wake, whichever comes
// first. A Wake while nobody waits is kept for the next Wait, so a change
// made just before the wait begins is not missed.
class IWakeup {
public:
    virtual ~IWakeup() = default;
    // True when woken (the wake is used up), false when the time ran out.
    virtual bool Wait(uint32_t ms) = 0;
    // Any thread.
    virtual void Wake() = 0;
};

// A wake-up on the real steady clock.
std::unique_ptr<IWakeup> NewSteadyWakeup();

class IThreads {
public:
    virtual ~IThreads() = default;
    // Starts `fn` on a new thread. The simulated platform keeps it for the
    // test to run instead.
    virtual std::unique_ptr<IThread> Start(std::function<void()> fn) = 0;
    // A wake-up for the waits of a thread started here; real time unless
    // the platform keeps its own.
    virtual std::unique_ptr<IWakeup> NewWakeup() { return NewSteadyWakeup(); }
};

}  // namespace platform
