// The program's end of the link with the VoIP client.
#pragma once

#include <cstdint>

namespace platform {
class IWindow;
}

enum AttachStatus : int32_t {
    ATTACH_SUCCESS = 0,
    ATTACH_PENDING = 1,
    ATTACH_REFUSED = 2,
    ATTACH_NOT_AVAILABLE = 3,
    ATTACH_API_AVAILABLE = 0x8001,
    ATTACH_NONE = 255,
};

inline constexpr int kCommandSize = 128;
extern char g_szCommand[kCommandSize];
extern int32_t g_nAttachStatus;

// Registers the two link messages (attach first, then discover).
void RegisterSkypeMessages();
// True while the client's main window exists (its bus name has an owner).
bool SkypeClientRunning();
// Starts the client from the "SkypePath" setting when it is not running,
// then waits 5000 ms either way.
void StartSkypeClient();
// Link window set-up and the first discovery, at the end of the main
// window's initialisation.
void SetUpSkypeLink();
// Sends g_szCommand; the result is not used by callers.
int SendSkypeCommand();
// DestroyApiWindow, then UnregisterApiWindowClass.
void ShutDownSkypeLink();
