// The program's end of the link with the VoIP client: discovery and attach,
// command sending, and the handling of the client's notifications. Main
// window's thread only.
#pragma once

#include <cstdint>
#include <string>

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

// Printable name of an attach status ("ATTACH_SUCCESS"), "ATTACH_?" for others.
const char* AttachStatusName(int32_t status);

inline constexpr int kCommandSize = 128;
extern char g_szCommand[kCommandSize];
extern int32_t g_nAttachStatus;

// The client's address, taken from its successful attach reply; never
// cleared afterwards. "" = none.
extern std::string g_hSkypeWnd;
// The link object's address while it is published, "" otherwise; carried by
// every discovery.
extern std::string g_hApiWnd;
// "Skype-API-Test-" and a fresh UUID: 51 characters.
inline constexpr int kApiClassNameSize = 128;
extern char g_szApiClassName[kApiClassNameSize];

// Notification handling.
inline constexpr int kOtherCallIdSize = 101;  // as g_szCallId
extern char g_szOtherCallId[kOtherCallIdSize];
extern uint8_t g_bRejectedByUs;  // a following "STATUS REFUSED" is ours
// 1 from "STATUS INPROGRESS" (status poll stopped, icon animated) until the
// call ends, however it ends.
extern uint8_t g_bCallShownInProgress;

// True while the client's main window exists (its bus name has an owner).
bool SkypeClientRunning();
// Starts the client from the "SkypePath" setting when it is not running,
// then waits 5000 ms.
void StartSkypeClient();
// Link window set-up and the first discovery, at the end of the main
// window's initialisation.
void SetUpSkypeLink();
// Sends g_szCommand; 1 when the client took it at the first try. Callers
// do not need the result.
int SendSkypeCommand();
// DestroyApiWindow, then UnregisterApiWindowClass.
void ShutDownSkypeLink();

bool RegisterApiWindowClass();
bool CreateApiWindow();
void DestroyApiWindow();
void UnregisterApiWindowClass();

// The link window's procedure: an attach reply and a notification text with
// the sender's address.
void OnSkypeAttach(const std::string& sender, uint32_t status);
void OnSkypeNotify(const std::string& sender, const std::string& text);

// Puts the link's values back to their start values (tests).
void ResetSkypeLinkForTest();
