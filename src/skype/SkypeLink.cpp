// Placeholder until the client link lands: nothing attaches.
#include "skype/SkypeLink.h"

char g_szCommand[kCommandSize] = {};
int32_t g_nAttachStatus = ATTACH_NONE;

void RegisterSkypeMessages() {}
bool SkypeClientRunning() { return false; }
void StartSkypeClient() {}
void SetUpSkypeLink() {}
int SendSkypeCommand() { return 0; }
void ShutDownSkypeLink() {}
