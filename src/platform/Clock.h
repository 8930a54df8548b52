// The one injectable clock. Logic never reads time or sleeps except through
// it, so tests run on virtual time.
#pragma once

#include <cstdint>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t NowMs() = 0;
    // Blocks the calling thread for `ms` milliseconds (virtual time on the
    // simulated platform).
    virtual void Sleep(uint32_t ms) = 0;
};

// The process-wide clock; a real steady clock unless replaced.
IClock& Clock();
// Replaces the process-wide clock (nullptr restores the real one). The
// caller keeps ownership and keeps it alive while installed.
void SetClock(IClock* clock);

inline void Sleep(uint32_t ms) { Clock().Sleep(ms); }

}  // namespace platform
