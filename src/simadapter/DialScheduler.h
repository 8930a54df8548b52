// What a person at the telephone does over time: dialled keys one after the
// other, each a tone (or a key held down) and a pause, as actions due at a
// time of the adapter's clock (ms).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace qzsim {

// DTMF decoder code of a dialled character ('0'-'9', '*', '#', 'A'-'D'),
// -1 for none.
int DtmfCode(char c);

// Not locked: the adapter's mutex guards it.
class DialScheduler {
public:
    // When a key that takes `lengthMs` (its tone or hold and the pause after
    // it) may start: now, or when the keys before it are done.
    uint64_t NextSlot(uint64_t now, uint64_t lengthMs);

    void Schedule(uint64_t dueMs, std::function<void()> action);
    // Runs every action due by `now`, in the order of their times.
    void RunDue(uint64_t now);
    // When the next action is due (UINT64_MAX: none).
    uint64_t NextDue() const;

private:
    std::multimap<uint64_t, std::function<void()>> m_due;
    uint64_t m_freeMs = 0;
};

}  // namespace qzsim
