// The client's notification texts: which sender is believed, which texts
// are recognised, in which order, and what each does to the call.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Timers.h"
#include "platform/Platform.h"
#include "platform/SkypeTransport.h"
#include "platform/Ui.h"
#include "platform/Window.h"
#include "skype/SkypeLink.h"
#include "skype/SkypeOutputs.h"

char g_szOtherCallId[kOtherCallIdSize] = {};
uint8_t g_bRejectedByUs = 0;
uint8_t g_bCallShownInProgress = 0;
static_assert(kOtherCallIdSize == kCallIdSize, "the two ids are compared");
static_assert(sizeof("SET CALL  STATUS FINISHED") - 1 + kOtherCallIdSize - 1 < kCommandSize);

namespace {

constexpr size_t kCallIdOffset = 5;  // after "CALL "
constexpr char kFinishCallFormat[] = "SET CALL %s STATUS FINISHED";

class CNotification {
public:
    explicit CNotification(std::string_view text) : m_text(text) {}
    bool Has(std::string_view literal) const { return m_text.find(literal) != std::string_view::npos; }

    // Copies the id (from the sixth character up to the first blank) into
    // `target`. An id that does not fit is refused whole, target untouched:
    // a shortened id would name another call. An empty id names none.
    template <size_t N>
    bool TakeCallId(char (&target)[N]) const
    {
        std::string_view id = m_text.size() > kCallIdOffset ? m_text.substr(kCallIdOffset) : std::string_view();
        id = id.substr(0, id.find(' '));
        if (id.empty() || id.size() >= N) return false;
        std::memcpy(target, id.data(), id.size());
        target[id.size()] = '\0';
        return true;
    }

private:
    std::string_view m_text;
};

void AnswerNow()
{
    if (platform::ISkypeTransport* link = platform::Get().skype) link->AnswerNow();
}

void SetMainTimer(uint32_t id, uint32_t ms)
{
    if (g_hMainWnd) g_hMainWnd->SetTimer(id, ms);
}

void KillMainTimer(uint32_t id)
{
    if (g_hMainWnd) g_hMainWnd->KillTimer(id);
}

void StopRingCadence()
{
    StopBell();
    KillMainTimer(TIMER_RING_OFF);
    KillMainTimer(TIMER_RING_ON);
}

// Hangs up the call `id`. The flag goes up before the send: the client may
// report the refusal while the command is still on its way, and that report
// must not end the current call.
void RejectCall(const char* id)
{
    g_bRejectedByUs = 1;
    std::snprintf(g_szCommand, sizeof g_szCommand, kFinishCallFormat, id);
    SendSkypeCommand();
}

void OnRingingCall(const CNotification& text)
{
    const int32_t state = g_nCallState;
    if (state == CALL_INCOMING || state == CALL_ACTIVE) {
        // A second call while one rings or is in progress.
        if (!text.TakeCallId(g_szOtherCallId)) return;
        if (std::strcmp(g_szOtherCallId, g_szCallId) == 0) return;  // the same call again
        AnswerNow();
        RejectCall(g_szOtherCallId);
        return;
    }

    if (!text.TakeCallId(g_szCallId)) return;
    if (g_bOnPstn == 1) {
        AnswerNow();
        RejectCall(g_szCallId);
        return;
    }
    // With the handset already lifted there is no bell; KEY_STAR answers.
    if (g_bOffHook == 0) {
        g_bRinging = 1;
        SetMainTimer(TIMER_RING_OFF, kBellRingsMs);
    }
    g_nCallState = CALL_INCOMING;
    WakeMonitor();  // the lift that answers is now watched for at full pace
}

void OnRoutingCall(const CNotification& text)
{
    if (!text.TakeCallId(g_szCallId)) return;
    if (g_bOnPstn == 1) {
        AnswerNow();
        RejectCall(g_szCallId);
        return;
    }
    g_nCallState = CALL_OUTGOING;
}

// The icon animation stops, the ready icon comes back and the status poll
// runs again.
void ShowCallOver()
{
    KillMainTimer(TIMER_CALL_ICON);
    if (platform::IUi* ui = platform::Get().ui) ui->TrayModify(IDI_READY);
    SetMainTimer(TIMER_STATUS_POLL, kStatusPollMs);
    g_bCallShownInProgress = 0;
}

// Any end of a call that was in progress: without the status poll, readiness
// would stay frozen (a client that quits would go unnoticed).
void EndCallInProgress()
{
    if (g_bCallShownInProgress) ShowCallOver();
}

// A call that fails or errs ends as well: a ringing telephone would go on
// ringing for a call that is gone.
void EndFailedCall()
{
    if (g_bRinging) {
        g_bRinging = 0;
        StopRingCadence();
    }
    g_nCallState = CALL_IDLE;
    EndCallInProgress();
}

// The id is not compared: the end of any call ends the current state.
void OnEndOfCall(const CNotification& text)
{
    if (g_bRinging) {
        g_bRinging = 0;
        StopRingCadence();
    }
    if (text.Has("STATUS FINISHED"))
        ShowCallOver();
    else
        EndCallInProgress();
    g_bRejectedByUs = 0;
    g_nCallState = CALL_IDLE;
}

void OnCallInProgress(const CNotification& text)
{
    if (!text.TakeCallId(g_szCallId)) return;
    if (g_bRinging) StopRingCadence();
    g_nCallState = CALL_ACTIVE;
    KillMainTimer(TIMER_STATUS_POLL);  // the status poll pauses during the call
    SetMainTimer(TIMER_CALL_ICON, kCallIconMs);
    g_bCallShownInProgress = 1;
}

void OnCallError(const CNotification& text)
{
    if (text.Has("ERROR 101")) return;
    AnswerNow();
    EndFailedCall();
    PlayErrorSound();
}

void OnAccessDenied()
{
    AnswerNow();
    SendSkypeCommand();  // the last command, still in g_szCommand
}

}  // namespace

void OnSkypeNotify(const std::string& sender, const std::string& rawText)
{
    // Every path is answered 1 by the link; texts of others are dropped.
    if (g_hSkypeWnd.empty() || sender != g_hSkypeWnd) return;
    if (g_bReady == 0) return;

    // The text ends at its first zero byte.
    const CNotification text(std::string_view(rawText.c_str()));

    if (text.Has("STATUS RINGING") && g_nCallState != CALL_OUTGOING) {
        OnRingingCall(text);
    } else if (text.Has("STATUS ROUTING")) {
        OnRoutingCall(text);
    } else if (text.Has("STATUS FINISHED") || text.Has("STATUS MISSED")
               || (text.Has("STATUS REFUSED") && g_nCallState != CALL_IDLE && g_bRejectedByUs != 1)) {
        OnEndOfCall(text);
    } else if (text.Has("STATUS INPROGRESS")) {
        OnCallInProgress(text);
    } else if (text.Has("call error") || text.Has("invalid call id") || text.Has("invalid user handle")) {
        OnCallError(text);
    } else if (text.Has("STATUS FAILED")) {
        EndFailedCall();
    } else if (text.Has("Access denied")) {
        OnAccessDenied();
    } else if (text.Has("CONNSTATUS LOGGEDOUT")) {
        g_nAttachStatus = ATTACH_NONE;  // not ready from the next status poll on
    }
}
