#include "app/monitor/PstnWatch.h"

#include "chips/UsbBridgeRegisters.h"
#include "core/CallState.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "device/DeviceLock.h"
#include "device/PhoneDevice.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/Window.h"

void CPstnWatch::ArmTimer(uint32_t id, uint32_t ms) { m_mainWnd.Post(WM_MONITOR_TIMER, id, static_cast<platform::LParam>(ms)); }

void CPstnWatch::StopTimer(uint32_t id) { m_mainWnd.Post(WM_MONITOR_TIMER, id, 0); }

bool CPstnWatch::Step(CPhoneDevice& device)
{
    bool busy = false;
    const int signal = device.ReadPstnSignal();
    if (signal == PSTN_SIGNAL_RINGING) {
        busy = true;
        if (m_nRingRounds.fetch_add(1) > kRingPassesToEstablish - 1) {
            m_nRingRounds = 0;
            m_bPstnRinging = 1;
            platform::Sleep(kWatchStepMs);
            const int32_t state = g_nCallState;
            if (g_bOffHook != 1 && g_bOnPstn != 1 && state != CALL_INCOMING && state != CALL_OUTGOING && state != CALL_ACTIVE) {
                g_nCallState = CALL_PSTN_IN;
                g_bOnPstn = 1;
                device.SetLineMode(0);
                platform::Sleep(kAfterSwitchMs);
            }
        }
        if (m_bRingEndArmed == 1) {
            m_bRingEndArmed = 0;
            platform::Sleep(kWatchStepMs);
            StopTimer(TIMER_RING_END);
        }
        if (g_bOnPstn == 0) {
            // A Skype call or a lifted handset keeps the telephone on the
            // VoIP side: tell the user a PSTN call is waiting.
            const int32_t rounds = m_nNotifyRounds.fetch_add(1) + 1;
            platform::Sleep(kWatchStepMs);
            if (rounds > kRingPassesPerNotice) {
                if (m_nNotifyCount.fetch_add(1) < kMaxNoticesPerEpisode && g_hMainWnd) g_hMainWnd->Post(WM_PSTN_NOTIFY, 0, 0);
                m_nNotifyRounds = 0;
                platform::Sleep(kWatchStepMs);
            }
        }
    } else if (signal == PSTN_SIGNAL_QUIET) {
        // Ringing is established only by ringing passes in a row, so that
        // stray readings cannot add up to a PSTN call.
        m_nRingRounds = 0;
        if (m_bRingEndArmed == 0 && m_bPstnRinging == 1) {
            busy = true;
            m_bRingEndArmed = 1;
            platform::Sleep(kWatchStepMs);
            ArmTimer(TIMER_RING_END, kRingEndMs);
        }
    }
    // A failed read (PSTN_SIGNAL_UNKNOWN) is no news: nothing is counted,
    // nothing ends.

    if (g_bOnPstn == 1 || m_bRecheckLine != 0) {
        m_bRecheckLine = 0;
        uint8_t inUse = 0;
        {
            DeviceLockGuard lock;
            inUse = UsbGetGpio(usb::PIN_PSTN_IN_USE);
        }
        if (inUse) {
            if (m_bLineIdleArmed != 0) {
                busy = true;
                m_bLineIdleArmed = 0;
                platform::Sleep(kWatchStepMs);
                StopTimer(TIMER_LINE_IDLE);
            }
        } else if (m_bLineIdleArmed == 0 && m_bPstnRinging == 0 && g_bOnPstn == 1) {
            busy = true;
            ArmTimer(TIMER_LINE_IDLE, kLineIdleMs);
            m_bLineIdleArmed = 1;
            platform::Sleep(kWatchStepMs);
        }
    }
    return busy;
}

void CPstnWatch::ResetForStart()
{
    m_bLineIdleArmed = 0;
    m_nNotifyCount = 0;
    m_nNotifyRounds = 0;
    m_nRingRounds = 0;
    m_bPstnRinging = 0;
    m_bRecheckLine = 1;
    m_bRingEndArmed = 0;
}

void CPstnWatch::OnRingEnd()
{
    // Timer 8 is not stopped here: a switched line still goes back to VoIP
    // when it is idle.
    m_nRingRounds = 0;
    m_bPstnRinging = 0;
    m_nNotifyCount = 0;
    m_bRecheckLine = 1;
    m_nNotifyRounds = 0;
    m_bRingEndArmed = 0;
    m_bLineIdleArmed = 0;
}

void CPstnWatch::OnLineIdle(CPhoneDevice* device)
{
    // The timer has run out, so it is no longer armed; otherwise the next
    // idle line would never be noticed and the telephone would stay on PSTN.
    m_bLineIdleArmed = 0;
    if (device) {
        g_nCallState = CALL_IDLE;
        g_bOnPstn = 0;
        device->SetLineMode(1);
    }
}
