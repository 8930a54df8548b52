// Discovery, attach replies, command sending and the client's start.
#include "skype/SkypeLink.h"

#include <cstdio>
#include <cstring>

#include "core/CallState.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SkypeTransport.h"
#include "platform/System.h"
#include "platform/Ui.h"

char g_szCommand[kCommandSize] = {};
int32_t g_nAttachStatus = ATTACH_NONE;
std::string g_hSkypeWnd;
std::string g_hApiWnd;
char g_szApiClassName[kApiClassNameSize] = {};

namespace {

constexpr char kApiClassPrefix[] = "Skype-API-Test-";
constexpr size_t kUuidStringLength = 36;

constexpr char kSkypeSettingsGroup[] = "Software/Skype/Phone";
constexpr char kSkypePathKey[] = "SkypePath";
constexpr uint32_t kClientStartWaitMs = 5000;

constexpr char kErrorCaption[] = "Error";
constexpr char kConnectFailureFormat[] = "Clound not connect to SKYPE!\n Error Code: %lx";
constexpr char kAccessDeniedText[] = "SKYPE API ACCUSS DENIED!";

bool g_bApiClassRegistered = false;
// Counts the attach replies taken; a failed discovery leaves a status alone
// that came after the discovery went out.
uint32_t g_nAttachReplies = 0;

platform::ISkypeTransport* Link() { return platform::Get().skype; }

class CApiWindowProc final : public platform::ISkypeLinkHandler {
public:
    void OnAttach(const std::string& sender, uint32_t status) override { OnSkypeAttach(sender, status); }
    void OnNotify(const std::string& sender, const std::string& text) override { OnSkypeNotify(sender, text); }
};
CApiWindowProc g_apiWindowProc;

platform::DiscoverResult BroadcastDiscover()
{
    platform::ISkypeTransport* link = Link();
    if (!link) return {false, platform::LINK_ERROR_NOT_CONNECTED};
    return link->Discover(g_hApiWnd, platform::kDiscoverTimeoutMs);
}

// The failure message of a discovery; the attach status starts over,
// unless the client attached meanwhile (the box is modal and the link is
// served while it is open): a late good reply must not be thrown away.
void ReportDiscoverFailure(platform::IWindow* owner, uint32_t errorCode, uint32_t repliesBefore)
{
    char text[96];
    std::snprintf(text, sizeof text, kConnectFailureFormat, static_cast<unsigned long>(errorCode));
    if (platform::IUi* ui = platform::Get().ui) ui->MessageBox(owner, text, kErrorCaption);
    if (g_nAttachReplies == repliesBefore) g_nAttachStatus = ATTACH_NONE;
}

void DiscoverOrReport(platform::IWindow* owner)
{
    const uint32_t repliesBefore = g_nAttachReplies;
    const platform::DiscoverResult result = BroadcastDiscover();
    if (!result.ok) ReportDiscoverFailure(owner, result.errorCode, repliesBefore);
}

platform::CommandResult SendCommandText(const std::string& text)
{
    platform::ISkypeTransport* link = Link();
    if (!link) return platform::CommandResult::NoClient;
    return link->SendCommand(g_hSkypeWnd, text);
}

}  // namespace

const char* AttachStatusName(int32_t status)
{
    switch (status) {
    case ATTACH_SUCCESS: return "ATTACH_SUCCESS";
    case ATTACH_PENDING: return "ATTACH_PENDING";
    case ATTACH_REFUSED: return "ATTACH_REFUSED";
    case ATTACH_NOT_AVAILABLE: return "ATTACH_NOT_AVAILABLE";
    case ATTACH_API_AVAILABLE: return "ATTACH_API_AVAILABLE";
    case ATTACH_NONE: return "ATTACH_NONE";
    default: return "ATTACH_?";
    }
}

bool SkypeClientRunning()
{
    platform::ISkypeTransport* link = Link();
    return link && !link->ClientOwner().empty();
}

void StartSkypeClient()
{
    if (SkypeClientRunning()) return;

    const platform::Services& services = platform::Get();
    if (services.settings) {
        services.settings->EnsureGroup(kSkypeSettingsGroup);
        const std::optional<std::string> path = services.settings->ReadString(kSkypeSettingsGroup, kSkypePathKey);
        if (path && !path->empty() && services.process) services.process->StartDetached(*path, true);
    }
    // The client needs a while to come up and claim its name.
    platform::Sleep(kClientStartWaitMs);
}

bool RegisterApiWindowClass()
{
    platform::IUuid* uuid = platform::Get().uuid;
    const std::string id = uuid ? uuid->NewUuidString() : std::string();
    if (id.size() != kUuidStringLength) return false;
    std::snprintf(g_szApiClassName, sizeof g_szApiClassName, "%s%s", kApiClassPrefix, id.c_str());
    g_bApiClassRegistered = true;
    return true;
}

bool CreateApiWindow()
{
    platform::ISkypeTransport* link = Link();
    if (!g_bApiClassRegistered || !link) return false;
    if (!link->Open(g_apiWindowProc)) return false;
    g_hApiWnd = link->LinkAddress();
    return true;
}

void DestroyApiWindow()
{
    if (g_hApiWnd.empty()) return;
    if (platform::ISkypeTransport* link = Link()) link->Close();
    g_hApiWnd.clear();
}

void UnregisterApiWindowClass()
{
    g_bApiClassRegistered = false;
}

void SetUpSkypeLink()
{
    if (!RegisterApiWindowClass() || !CreateApiWindow()) return;
    DiscoverOrReport(g_hMainWnd);
}

void OnSkypeAttach(const std::string& sender, uint32_t status)
{
    // Answered before anything else: a client that waits for this answer
    // cannot take the discovery that 0x8001 starts.
    platform::ISkypeTransport* link = Link();
    if (!link) return;
    link->AnswerNow();

    // Only the client that owns the well-known name may attach us.
    if (sender.empty() || sender != link->ClientOwner()) return;

    switch (status) {
    case ATTACH_SUCCESS:
        ++g_nAttachReplies;
        g_hSkypeWnd = sender;
        g_nAttachStatus = ATTACH_SUCCESS;
        break;
    case ATTACH_PENDING:
    case ATTACH_REFUSED:
    case ATTACH_NOT_AVAILABLE:
        ++g_nAttachReplies;
        g_nAttachStatus = static_cast<int32_t>(status);
        break;
    case ATTACH_API_AVAILABLE:
        ++g_nAttachReplies;
        g_nAttachStatus = ATTACH_API_AVAILABLE;
        if (SkypeClientRunning()) DiscoverOrReport(g_hMainWnd);
        break;
    default:
        break;
    }
}

int SendSkypeCommand()
{
    // The buffer is filled by callers; never read past it.
    const std::string text(g_szCommand, strnlen(g_szCommand, sizeof g_szCommand - 1));

    if (g_hSkypeWnd.empty()) DiscoverOrReport(nullptr);
    if (text.empty()) return 0;

    const platform::CommandResult result = SendCommandText(text);
    if (result == platform::CommandResult::Accepted) return 1;
    // Only a refusal, or a client that is not there, calls for a resend. A
    // command without an answer may still be carried out: sent twice, "CALL"
    // would place two calls.
    if (result != platform::CommandResult::Refused && result != platform::CommandResult::NoClient) return 0;

    // Refused: one new discovery and one resend, whatever they give.
    (void)BroadcastDiscover();
    (void)SendCommandText(text);
    if (g_bReady == 0) {
        if (platform::IUi* ui = platform::Get().ui) ui->MessageBox(nullptr, kAccessDeniedText, kErrorCaption);
    }
    return 0;
}

void ShutDownSkypeLink()
{
    DestroyApiWindow();
    UnregisterApiWindowClass();
}

void ResetSkypeLinkForTest()
{
    std::memset(g_szCommand, 0, sizeof g_szCommand);
    g_nAttachStatus = ATTACH_NONE;
    g_hSkypeWnd.clear();
    g_hApiWnd.clear();
    std::memset(g_szApiClassName, 0, sizeof g_szApiClassName);
    std::memset(g_szOtherCallId, 0, sizeof g_szOtherCallId);
    g_bRejectedByUs = 0;
    g_bCallShownInProgress = 0;
    g_bApiClassRegistered = false;
    g_nAttachReplies = 0;
}
