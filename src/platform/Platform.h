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
class IEndRequests;    // platform/Session.h
class IPowerEvents;    // platform/Session.h

struct Services {
    IUi* ui = nullptr;
    ISettings* settings = nullptr;
    IProcess* process = nullptr;
    IUuid* uuid = nullptr;
    IThreads* threads = nullptr;
    IWaveBackend* wave = nullptr;
    ISkypeTransport* skype = nullptr;
    // Optional: without them the program ends only by its own Exit and
    // hears of no resume.
    IEndRequests* endRequests = nullptr;
    IPowerEvents* power = nullptr;
};

// The installed services; every pointer but the optional ones must be set
// before the logic runs.
Services& Get();
void Install(const Services& services);

}  // namespace platform
