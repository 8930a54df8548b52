// The desktop session around the program: requests to end it, and the
// system's power events. Both arrive as messages on the main window's thread.
#pragma once

#include "platform/Types.h"

namespace platform {

class IWindow;

// Requests to end the program: the termination signals (SIGTERM, SIGINT,
// SIGHUP) and the end of the desktop session.
class IEndRequests {
public:
    virtual ~IEndRequests() = default;
    // From now on the first request posts WM_ENDSESSION (wParam 1, lParam
    // ENDSESSION_LOGOFF for the session's end, 0 for a signal) to `window`;
    // a request that came before this call is posted now. Every later request
    // is absorbed, so that the end it started runs to its last step.
    virtual void Deliver(IWindow& window) = 0;
};

// The system's power events.
class IPowerEvents {
public:
    virtual ~IPowerEvents() = default;
    // From now on each resume from suspend posts WM_POWERBROADCAST with
    // PBT_APMRESUMESUSPEND to `window`. Where the system tells nothing about
    // suspending, nothing is posted and nothing is said.
    virtual void Deliver(IWindow& window) = 0;
};

}  // namespace platform
