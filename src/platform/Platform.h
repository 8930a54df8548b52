// The platform as the logic reaches it: one set of services per process,
// installed by the program's entry (Qt) or by a test (sim).
#pragma once

namespace platform {

class IUi;
class ISettings;
class IProcess;
class IUuid;
class IThreads;
class IWaveBackend;   // platform/WaveBackend.h
class ISkypeTransport; // platform/SkypeTransport.h

struct Services {
    IUi* ui = nullptr;
    ISettings* settings = nullptr;
    IProcess* process = nullptr;
    IUuid* uuid = nullptr;
    IThreads* threads = nullptr;
    IWaveBackend* wave = nullptr;
    ISkypeTransport* skype = nullptr;
};

// The installed services; every pointer must be set before the logic runs.
Services& Get();
void Install(const Services& services);

}  // namespace platform
