// The whole simulated platform for one test: owns every simulated service,
// installs them (platform::Install, platform::SetClock) on construction and
// takes them out again on destruction.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimUi.h"

namespace platform::sim {

class SimPlatform {
public:
    SimPlatform();
    ~SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    // Services simulated elsewhere (audio, the client link) plug in here;
    // nullptr takes them out.
    void SetWave(IWaveBackend* wave);
    void SetSkype(ISkypeTransport* skype);

    // Shortcuts to the window queue and virtual time.
    int RunPending() { return ui.RunPending(); }
    void Advance(uint64_t ms) { ui.Advance(ms); }
    uint64_t NowMs() { return clock.NowMs(); }

    SimLog log;
    SimClock clock{&log};
    SimUi ui{clock, log};
    SimSettings settings;
    SimProcess process{log};
    SimUuid uuid;
    SimThreads threads{log};

private:
    void Reinstall();
    Services m_services;
};

}  // namespace platform::sim
