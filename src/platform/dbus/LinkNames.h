// The client link on the session bus: the client's bus name and the two
// object paths. The interfaces, their methods and signatures are described
// once, in com.Skype.API.xml; both ends use the adaptors (LinkAdaptors.h:
// APIAdaptor for the client, ClientAdaptor for the program) and proxies
// (LinkProxies.h: ComSkypeAPIInterface, ComSkypeAPIClientInterface)
// generated from it.
#pragma once

namespace platform::dbus {

// Owned by the client while it runs.
inline constexpr char kClientService[] = "com.Skype.API";
// The client's object (interface com.Skype.API: Discover, Command).
inline constexpr char kClientPath[] = "/com/Skype";
// The program's link object (interface com.Skype.API.Client: Attach, Notify).
inline constexpr char kLinkPath[] = "/com/Skype/Client";

}  // namespace platform::dbus
