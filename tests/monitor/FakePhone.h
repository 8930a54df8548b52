// A small adapter model for the monitor and call-control tests: keys are
// queued by the test, the hook state and the bell are plain fields, and
// every operation checks that it never runs on a released object.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "device/PhoneDevice.h"

namespace fake {

// Counts what happens to phone objects across their lifetime.
struct PhoneStats {
    std::atomic<int> created{0};
    std::atomic<int> deleted{0};
    std::atomic<int> inUse{0};          // operations running now
    std::atomic<int> usedAfterDelete{0};
    std::atomic<int> deletedWhileInUse{0};
    std::atomic<int> polls{0};
    void Reset()
    {
        created = 0;
        deleted = 0;
        inUse = 0;
        usedAfterDelete = 0;
        deletedWhileInUse = 0;
        polls = 0;
    }
};

inline PhoneStats& Stats()
{
    static PhoneStats stats;
    return stats;
}

class Phone final : public CPhoneDevice {
public:
    explicit Phone(int needsThread = 1, int offHook = 0) : m_needsThread(needsThread), m_offHook(offHook) { ++Stats().created; }
    ~Phone() override
    {
        if (Stats().inUse.load() != 0) ++Stats().deletedWhileInUse;
        ++Stats().deleted;
    }

    void QueueKey(uint8_t key)
    {
        std::lock_guard lock(m_mutex);
        m_keys.push_back(key);
    }

    int Initialize() override
    {
        Use use(*this);
        ++initializeCalls;
        return 1;
    }
    int PollEvent() override
    {
        Use use(*this);
        ++Stats().polls;
        std::lock_guard lock(m_mutex);
        if (m_keys.empty()) {
            m_nEvent = EVENT_NONE;
            return 0;
        }
        m_current = m_keys.front();
        m_keys.pop_front();
        m_nEvent = 0;
        return 1;
    }
    uint8_t GetKey() override
    {
        Use use(*this);
        std::lock_guard lock(m_mutex);
        return m_current;
    }
    int Ring(int on) override
    {
        Use use(*this);
        std::lock_guard lock(m_mutex);
        rings.push_back(on);
        return 1;
    }
    int IsOffHook() override { return m_offHook; }
    int NeedsMonitorThread() override { return m_needsThread; }
    int ReadPstnSignal() override
    {
        Use use(*this);
        return CPhoneDevice::ReadPstnSignal();
    }

    std::atomic<int> initializeCalls{0};
    std::vector<int> rings;

private:
    // Marks an operation in progress; flags one on a deleted object.
    struct Use {
        explicit Use(Phone&)
        {
            // One object per test: any use after a deletion is a use of a
            // released object.
            if (Stats().deleted.load() != 0) ++Stats().usedAfterDelete;
            ++Stats().inUse;
        }
        ~Use() { --Stats().inUse; }
    };

    std::mutex m_mutex;
    std::deque<uint8_t> m_keys;
    uint8_t m_current = 0;
    int m_needsThread;
    int m_offHook;
};

}  // namespace fake
