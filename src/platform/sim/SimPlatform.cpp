/*
 * Gathers the public service members into one Services table and installs it along with the clock.
 * Each setter changes one slot and installs the whole table again. The destructor clears the clock
 * and installs a default-constructed table.
 */
#include "platform/sim/SimPlatform.h"

namespace platform::sim {

SimPlatform::SimPlatform()
{
    m_services.ui = &ui;
    m_services.settings = &settings;
    m_services.process = &process;
    m_services.uuid = &uuid;
    m_services.threads = &threads;
    Reinstall();
    platform::SetClock(&clock);
}

SimPlatform::~SimPlatform()
{
    platform::SetClock(nullptr);
    platform::Install(Services{});
}

void SimPlatform::SetWave(IWaveBackend* wave)
{
    m_services.wave = wave;
    Reinstall();
}

void SimPlatform::SetSkype(ISkypeTransport* skype)
{
    m_services.skype = skype;
    Reinstall();
}

void SimPlatform::Reinstall() { platform::Install(m_services); }

}  // namespace platform::sim
