// The client link on the D-Bus session bus.
//
// The program publishes /com/Skype/Client (interface com.Skype.API.Client:
// Attach(u) -> i, Notify(s) -> i) and calls the client's /com/Skype
// (interface com.Skype.API: Discover(o), Command(s) -> b) on the owner of
// com.Skype.API. Incoming calls are received on a thread of the link's own
// and handed to the thread that opened the link; while that thread waits
// for a Discover or Command answer it serves them and nothing else, so the
// client may call back before it answers. The interfaces are those of
// com.Skype.API.xml.
#pragma once

#include <memory>

#include "platform/SkypeTransport.h"
#include "platform/dbus/LinkNames.h"

namespace platform::dbus {

// A link on the session bus. A Qt application object must exist.
std::unique_ptr<ISkypeTransport> CreateSkypeTransport();

}  // namespace platform::dbus
