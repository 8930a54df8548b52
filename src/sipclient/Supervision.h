// How soon a dead engine is started again: quickly at first, then backing
// off so that an engine that cannot run does not spin.
#pragma once

namespace sipclient {

inline constexpr int kRestartFirstMs = 250;
inline constexpr int kRestartMaxMs = 10000;
// An engine that ran this long counts as healthy again.
inline constexpr int kHealthyRunMs = 30000;

// The wait before restart number `attempt` (1 for the first restart after a
// healthy run).
constexpr int RestartDelayMs(int attempt)
{
    int delay = kRestartFirstMs;
    for (int i = 1; i < attempt && delay < kRestartMaxMs; ++i) delay *= 2;
    return delay < kRestartMaxMs ? delay : kRestartMaxMs;
}

}  // namespace sipclient
