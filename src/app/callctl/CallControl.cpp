#include "app/callctl/CallControl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Timers.h"
#include "device/DeviceLock.h"
#include "device/DeviceOwner.h"
#include "device/PhoneDevice.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "platform/Window.h"
#include "playback/PlaybackTable.h"
#include "playback/WaveDevice.h"
#include "skype/SkypeLink.h"

namespace {

const IDeviceOwner* g_pDeviceOwner = nullptr;

CPhoneDevice* Device() { return g_pDeviceOwner ? g_pDeviceOwner->Device() : nullptr; }

void PlayWaiting(const std::string& file)
{
    g_wavePlayer.Open(file);
    g_wavePlayer.Play(false, g_hMainWnd);
    g_wavePlayer.Close();
}

// The call id is at most 100 characters, the dialled text at most 63: every
// command fits the 128-byte buffer; snprintf cuts anything longer.
static_assert(sizeof("SET CALL  STATUS INPROGRESS") - 1 + kCallIdSize - 1 < sizeof g_szCommand);
void SendCallStatus(const char* status)
{
    std::snprintf(g_szCommand, sizeof g_szCommand, "SET CALL %.*s STATUS %s", kCallIdSize - 1, g_szCallId, status);
    SendSkypeCommand();
}

void AnswerCall()
{
    SendCallStatus("INPROGRESS");
    g_nCallState = CALL_ACTIVE;
}

void ClearDialed()
{
    g_nDialLen = 0;
    std::memset(g_szDialed, 0, sizeof g_szDialed);
}

// Appends one dialled character; refused once the text is full.
void AppendDialed(char c)
{
    const int len = g_nDialLen;
    if (len < 0 || len >= kMaxDialedChars) return;
    g_szDialed[len] = c;
    g_szDialed[len + 1] = '\0';
    g_nDialLen = len + 1;
}

// A speed-dial number of one or two characters: row n's playback, if the
// row has one, plays to its end.
void PlaySpeedDial()
{
    if (g_szDialed[0] == '0') return;
    const int n = std::atoi(g_szDialed);
    if (n < 1 || n > kHighestSpeedDial) return;
    const std::string name = GetPlaybackName(n);
    if (name.empty()) return;
    PlayWaiting(PlaybackPath(name));
}

void OnHashKey()
{
    CPhoneDevice* device = Device();
    if (g_nDialLen == 0 && device && g_bVoipOnly == 0 && g_nCallState == CALL_IDLE) {
        // The user calls out on the PSTN line; the monitor thread switches
        // back when the line is idle again.
        g_nCallState = CALL_PSTN_OUT;
        g_bOnPstn = 1;
        device->SetLineMode(0);
        platform::Sleep(kSwitchSettleMs);
        return;
    }
    if (g_nCallState != CALL_IDLE || g_szDialed[0] == '\0') return;

    if (g_nDialLen > 2) {
        // A telephone number in international form.
        // At most kMaxDialedChars characters, so "+" and the terminator fit.
        const size_t len = strnlen(g_szDialed, kMaxDialedChars);
        std::memmove(g_szDialed + 1, g_szDialed, len);
        g_szDialed[0] = '+';
        g_szDialed[len + 1] = '\0';
    } else {
        PlaySpeedDial();
    }
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL %s", g_szDialed);
    SendSkypeCommand();
    ClearDialed();
}

}  // namespace

void SetCallControlDevice(const IDeviceOwner* owner) { g_pDeviceOwner = owner; }

void OnPhoneKey(uint8_t key)
{
    // Inside: the main window or one of its controls has the focus.
    const bool focusOutside = !(g_hMainWnd && g_hMainWnd->HasFocusInside());
    ApplyStopRule();

    switch (key) {
    case 0:
        return;
    case KEY_STAR:
        if (g_bOffHook != 1) return;
        if (g_nCallState == CALL_INCOMING)
            AnswerCall();
        else
            AppendDialed('*');
        return;
    case KEY_HASH:
        OnHashKey();
        return;
    case KEY_OFF_HOOK:
        OnOffHook();
        return;
    case KEY_ON_HOOK:
        OnOnHook();
        return;
    default:
        break;
    }
    if (key >= '0' && key <= '9') {
        if (g_bOffHook == 1) AppendDialed(static_cast<char>(key));
        return;
    }
    if (focusOutside) {
        DeviceLockGuard lock;
        InjectKey(key);
    }
}

void OnOffHook()
{
    g_bOffHook = 1;
    if (g_bRinging) {
        g_bRinging = 0;
        if (CPhoneDevice* device = Device()) device->Ring(0);
        if (g_hMainWnd) {
            g_hMainWnd->KillTimer(TIMER_RING_OFF);
            g_hMainWnd->KillTimer(TIMER_RING_ON);
        }
    }
    const int32_t state = g_nCallState;
    if (state == CALL_INCOMING) {
        AnswerCall();
        return;
    }
    if (state == CALL_OUTGOING || state == CALL_ACTIVE) return;

    // Dial tone in the background; the end notice sets g_bPlaybackDone.
    g_bPlaybackDone = 0;
    g_wavePlayer.Open(kDialToneFile);
    g_wavePlayer.Play(true, g_hMainWnd);
}

void OnOnHook()
{
    const int32_t state = g_nCallState;
    if (state == CALL_ACTIVE || state == CALL_OUTGOING || (state == CALL_INCOMING && g_bOffHook == 1))
        SendCallStatus("FINISHED");
    if (g_bOffHook == 0) return;
    g_nCallState = CALL_IDLE;
    g_bOffHook = 0;
    ClearDialed();
}

void OnPstnNotify()
{
    ApplyStopRule();
    platform::Sleep(kNotifyPauseMs);
    PlayWaiting(kNotifyFile);
}

void OnCallTimer(uint32_t id)
{
    switch (id) {
    case TIMER_RING_OFF:
        if (CPhoneDevice* device = Device()) {
            g_bRinging = 1;
            device->Ring(0);
            if (g_hMainWnd) g_hMainWnd->SetTimer(TIMER_RING_ON, kBellPausesMs);
        }
        break;
    case TIMER_RING_ON:
        if (CPhoneDevice* device = Device()) {
            g_bRinging = 1;
            device->Ring(1);
            if (g_hMainWnd) g_hMainWnd->SetTimer(TIMER_RING_OFF, kBellRingsMs);
        }
        break;
    case TIMER_CALL_ICON:
        g_nIconFrame += 1;
        if (g_nIconFrame < kIconFrames)
            platform::Get().ui->TrayModify(IDI_CALL_FRAME_1 - 1 + g_nIconFrame);
        else
            g_nIconFrame = 0;
        if (g_hMainWnd) g_hMainWnd->SetTimer(TIMER_CALL_ICON, kCallIconMs);
        break;
    default:
        break;
    }
}
