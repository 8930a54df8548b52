#include "app/monitor/DeviceMonitor.h"

#include <cstdio>
#include <cstring>

#include "app/CallState.h"
#include "app/callctl/CallControl.h"
#include "device/DeviceCatalogue.h"
#include "device/DeviceLock.h"
#include "device/PhoneDevice.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/System.h"
#include "platform/Ui.h"
#include "platform/WaveBackend.h"
#include "platform/Window.h"

std::atomic<int32_t> g_nRingRounds{0};
std::atomic<int32_t> g_bPstnRinging{0};
std::atomic<int32_t> g_bRingEndArmed{0};
std::atomic<int32_t> g_nNotifyRounds{0};
std::atomic<int32_t> g_nNotifyCount{0};
std::atomic<uint8_t> g_bLineIdleArmed{0};
std::atomic<uint8_t> g_bRecheckLine{0};

namespace {

// WM_POWERBROADCAST: resumed from standby (critical or normal).
constexpr platform::WParam kPowerResumeCritical = 6;
constexpr platform::WParam kPowerResumeSuspend = 7;

// Longest product name of a wave output device that is looked at.
constexpr size_t kWaveNameChars = 31;

void PostToMainWindow(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    static_cast<platform::IWindow*>(context)->Post(message, wParam, lParam);
}

}  // namespace

bool IsGatewayModel(int32_t productId) { return productId == 49808 || productId == 49809 || productId == 50076; }

CDeviceMonitor::CDeviceMonitor(platform::IWindow& mainWnd) : m_mainWnd(mainWnd)
{
    if (platform::IThreads* threads = platform::Get().threads) m_wake = threads->NewWakeup();
    SetMonitorWakeup(m_wake.get());
}

CDeviceMonitor::~CDeviceMonitor()
{
    // Normally the destroy step has done this already.
    if (m_hThread) {
        m_bEndDevice = 1;
        m_bStopThread = 1;
        Wake();
        JoinThread();
    }
    if (m_pDevice) ReleaseDevice();
    ClearMonitorWakeup(m_wake.get());
}

void CDeviceMonitor::Wake()
{
    if (m_wake) m_wake->Wake();
}

int CDeviceMonitor::StartDevice()
{
    if (m_pDevice) return 1;

    QueryProductId(&m_nProductId);
    m_pDevice = CreatePhoneDevice(m_nProductId);
    if (m_pDevice) {
        g_bLockDeleted = 0;
        g_deviceLock.Create();
        m_pDevice->Initialize();
        if (!SelectAudioDevice(IsGatewayModel(m_nProductId) ? kAudioNameGateway : kAudioNamePhone))
            SelectAudioDevice(kAudioNameFallback);
        g_bOffHook = m_pDevice->IsOffHook() ? 1 : 0;
        m_bStopThread = 0;
        m_bEndDevice = 0;
        if (m_pDevice->NeedsMonitorThread() && !m_hThread) {
            if (!m_wake) {
                m_wake = platform::Get().threads->NewWakeup();
                SetMonitorWakeup(m_wake.get());
            }
            m_nKeysInFlight = 0;  // keys of an earlier thread still queued count for nothing
            m_hThread = platform::Get().threads->Start([this] { MonitorThreadProc(this); });
        }

        qz::MixerBlock block{};
        std::snprintf(block.name, sizeof block.name, "%s", m_nProductId == kProductPci ? kMixerNamePci : kMixerNameUsb);
        block.window = WindowSink();
        {
            DeviceLockGuard lock;
            m_hMixer = OpenMixer(&block);
        }
        // The box is shown after the lock is released, so that the monitor
        // thread keeps polling while it is up.
        if (m_hMixer == 0) platform::Get().ui->MessageBox(&m_mainWnd, kMixerFailedText, "");

        SelectWaveDevice();
    }

    g_bLineIdleArmed = 0;
    g_nDialLen = 0;
    g_nNotifyCount = 0;
    g_nNotifyRounds = 0;
    g_nRingRounds = 0;
    g_bPstnRinging = 0;
    g_bRecheckLine = 1;
    g_bRingEndArmed = 0;
    g_bDeviceAttached = 1;
    g_nCallState = CALL_IDLE;
    g_bOnPstn = 0;
    std::memset(g_szDialed, 0, sizeof g_szDialed);

    return m_pDevice ? 1 : 0;
}

QzWindowSink* CDeviceMonitor::WindowSink()
{
    if (m_pSink) return m_pSink;
    if (!m_ownSink) m_ownSink = std::make_unique<QzWindowSink>(QzWindowSink{&m_mainWnd, &PostToMainWindow});
    return m_ownSink.get();
}

void CDeviceMonitor::SelectWaveDevice()
{
    platform::IWaveBackend* wave = platform::Get().wave;
    if (!wave) return;
    const std::vector<std::string> names = wave->OutputDeviceNames();
    if (names.empty() || !g_bReady) return;

    g_bWaveDeviceChosen = 1;
    bool usbTaken = false;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i].substr(0, kWaveNameChars);
        if (name.find(kAudioNameGateway) != std::string::npos) {
            g_nWaveDevice = static_cast<int32_t>(i);
            return;
        }
        if (!usbTaken && name.find(kAudioNameFallback) != std::string::npos) {
            g_nWaveDevice = static_cast<int32_t>(i);
            usbTaken = true;
        }
    }
}

bool CDeviceMonitor::HandleMessage(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam, platform::LResult& result)
{
    switch (msg) {
    case WM_PHONE_KEY: {
        if (wParam == PHONE_KEY_TAG) OnPhoneKey(static_cast<uint8_t>(lParam & 0xFF));
        // The key is handled: the loop may rest again, or must not.
        int32_t inFlight = m_nKeysInFlight.load();
        while (inFlight > 0 && !m_nKeysInFlight.compare_exchange_weak(inFlight, inFlight - 1)) {
        }
        Wake();
        return false;
    }
    case WM_DEVICE_ARRIVAL:
        if (m_nProductId == 0) {
            m_bEndDevice = 0;
            m_nProductId = static_cast<int32_t>(lParam);
            m_mainWnd.SetTimer(TIMER_START_DEVICE, kStartDeviceMs);
        }
        return false;
    case WM_DEVICE_REMOVAL:
        if (lParam == m_nProductId) {
            if (m_pDevice) {
                m_bEndDevice = 1;
                m_bStopThread = 1;
                m_bReleasePending = true;
                Wake();
            }
            m_nProductId = 0;
        }
        g_bDeviceAttached = 0;
        return false;
    case platform::WM_POWERBROADCAST:
        if ((wParam == kPowerResumeCritical || wParam == kPowerResumeSuspend) && m_pDevice) m_pDevice->Initialize();
        return false;
    case platform::WM_DEVICECHANGE:
        ForwardDeviceChange(wParam, lParam);
        return false;
    case platform::MM_MIXM_CONTROL_CHANGE:
        ForwardMixerChange(wParam, lParam);
        result = 1;
        return true;
    case WM_MONITOR_TIMER:
        if (lParam > 0)
            m_mainWnd.SetTimer(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
        else
            m_mainWnd.KillTimer(static_cast<uint32_t>(wParam));
        result = 0;
        return true;
    case WM_MONITOR_ENDED:
        OnMonitorEnded();
        result = 0;
        return true;
    default:
        return false;
    }
}

void CDeviceMonitor::OnTimer(uint32_t id)
{
    switch (id) {
    case TIMER_START_DEVICE:
        StartDevice();
        break;
    case TIMER_RING_END:
        g_nRingRounds = 0;
        g_bPstnRinging = 0;
        g_nNotifyCount = 0;
        g_bRecheckLine = 1;
        g_nNotifyRounds = 0;
        g_bRingEndArmed = 0;
        g_bLineIdleArmed = 0;
        break;
    case TIMER_LINE_IDLE:
        // The timer has run out, so it is no longer armed; otherwise the
        // next idle line would never be noticed and the telephone would
        // stay on PSTN.
        g_bLineIdleArmed = 0;
        if (m_pDevice) {
            g_nCallState = CALL_IDLE;
            g_bOnPstn = 0;
            m_pDevice->SetLineMode(1);
        }
        break;
    default:
        break;
    }
}

void CDeviceMonitor::StopThreadForDestroy()
{
    if (!m_hThread) return;
    m_bEndDevice = 1;
    m_bStopThread = 1;
    Wake();
    JoinThread();
}

void CDeviceMonitor::ReleaseForDestroy()
{
    // The thread has been joined: nothing else uses the device now.
    if (m_hThread) StopThreadForDestroy();
    m_bReleasePending = false;
    ReleaseDevice();
}

void CDeviceMonitor::JoinThread()
{
    if (!m_hThread) return;
    m_hThread->Join();
    m_hThread.reset();
}

void CDeviceMonitor::OnMonitorEnded()
{
    // The thread has left its loop (or is about to return): wait for it,
    // then release the device if its removal asked for that. A stale notice
    // after the destroy step finds nothing to do.
    if (!m_hThread) return;
    JoinThread();
    if (m_bReleasePending) {
        m_bReleasePending = false;
        ReleaseDevice();
    }
}

void CDeviceMonitor::ReleaseDevice()
{
    if (m_pDevice) {
        m_pDevice->SetLineMode(0);  // the telephone is left on the PSTN line
        delete m_pDevice;
        m_pDevice = nullptr;
        if (g_bLockDeleted == 0) {
            g_bLockDeleted = 1;
            g_deviceLock.Destroy();
        }
    }
    m_hMixer = 0;
    CloseMixer();
    CloseDevice();
}

void CDeviceMonitor::ArmTimer(uint32_t id, uint32_t ms) { m_mainWnd.Post(WM_MONITOR_TIMER, id, static_cast<platform::LParam>(ms)); }

void CDeviceMonitor::StopTimer(uint32_t id) { m_mainWnd.Post(WM_MONITOR_TIMER, id, 0); }

bool CDeviceMonitor::WatchPstn(CPhoneDevice& device)
{
    bool busy = false;
    const int signal = device.ReadPstnSignal();
    if (signal == PSTN_SIGNAL_RINGING) {
        busy = true;
        if (g_nRingRounds.fetch_add(1) > kRingPassesToEstablish - 1) {
            g_nRingRounds = 0;
            g_bPstnRinging = 1;
            platform::Sleep(kWatchStepMs);
            const int32_t state = g_nCallState;
            if (g_bOffHook != 1 && g_bOnPstn != 1 && state != CALL_INCOMING && state != CALL_OUTGOING && state != CALL_ACTIVE) {
                g_nCallState = CALL_PSTN_IN;
                g_bOnPstn = 1;
                device.SetLineMode(0);
                platform::Sleep(kAfterSwitchMs);
            }
        }
        if (g_bRingEndArmed == 1) {
            g_bRingEndArmed = 0;
            platform::Sleep(kWatchStepMs);
            StopTimer(TIMER_RING_END);
        }
        if (g_bOnPstn == 0) {
            // A Skype call or a lifted handset keeps the telephone on the
            // VoIP side: tell the user a PSTN call is waiting.
            const int32_t rounds = g_nNotifyRounds.fetch_add(1) + 1;
            platform::Sleep(kWatchStepMs);
            if (rounds > kRingPassesPerNotice) {
                if (g_nNotifyCount.fetch_add(1) < kMaxNoticesPerEpisode && g_hMainWnd) g_hMainWnd->Post(WM_PSTN_NOTIFY, 0, 0);
                g_nNotifyRounds = 0;
                platform::Sleep(kWatchStepMs);
            }
        }
    } else if (signal == PSTN_SIGNAL_QUIET) {
        // Ringing is established only by ringing passes in a row, so that
        // stray readings cannot add up to a PSTN call.
        g_nRingRounds = 0;
        if (g_bRingEndArmed == 0 && g_bPstnRinging == 1) {
            busy = true;
            g_bRingEndArmed = 1;
            platform::Sleep(kWatchStepMs);
            ArmTimer(TIMER_RING_END, kRingEndMs);
        }
    }
    // A failed read (PSTN_SIGNAL_UNKNOWN) is no news: nothing is counted,
    // nothing ends.

    if (g_bOnPstn == 1 || g_bRecheckLine != 0) {
        g_bRecheckLine = 0;
        uint8_t inUse = 0;
        {
            DeviceLockGuard lock;
            inUse = UsbGetGpio(kGpioPstnInUse);
        }
        if (inUse) {
            if (g_bLineIdleArmed != 0) {
                busy = true;
                g_bLineIdleArmed = 0;
                platform::Sleep(kWatchStepMs);
                StopTimer(TIMER_LINE_IDLE);
            }
        } else if (g_bLineIdleArmed == 0 && g_bPstnRinging == 0 && g_bOnPstn == 1) {
            busy = true;
            ArmTimer(TIMER_LINE_IDLE, kLineIdleMs);
            g_bLineIdleArmed = 1;
            platform::Sleep(kWatchStepMs);
        }
    }
    return busy;
}

bool CDeviceMonitor::MonitorPass()
{
    const uint64_t start = platform::Clock().NowMs();
    CPhoneDevice* device = m_pDevice;
    bool busy = false;

    if (device && g_bVoipOnly == 0 && g_bDeviceAttached != 0 && g_bReady != 0) busy = WatchPstn(*device);
    if (busy) {
        m_bWatchSeen = true;
        m_lastWatchMs = platform::Clock().NowMs();
    }

    if (g_bOnPstn == 0 && g_bDeviceAttached != 0 && g_bReady != 0 && device && device->PollEvent()) {
        // Widened as a signed byte: 0x88 arrives as -120.
        const auto key = static_cast<int8_t>(device->GetKey());
        ++m_nKeysInFlight;
        m_mainWnd.Post(WM_PHONE_KEY, PHONE_KEY_TAG, static_cast<platform::LParam>(key));
        busy = true;
    }

    // Removal or program end: the main window's thread joins the thread and
    // releases the device, so it is never released while in use here.
    if (m_bEndDevice == 1 || m_bStopThread != 0) {
        m_mainWnd.Post(WM_MONITOR_ENDED, 0, 0);
        return false;
    }

    const MonitorPacing pacing = m_pacing;
    if (!busy && pacing != MonitorPacing::Bare) {
        const uint64_t now = platform::Clock().NowMs();
        const uint64_t spent = now - start;
        const uint32_t passMs = pacing == MonitorPacing::Resting && TelephoneRests(now) ? m_restMs.load() : kMinIdlePassMs;
        if (spent < passMs) {
            const auto waitMs = static_cast<uint32_t>(passMs - spent);
            if (m_wake)
                m_wake->Wait(waitMs);
            else
                platform::Sleep(waitMs);
        }
    }
    return true;
}

bool CDeviceMonitor::TelephoneRests(uint64_t nowMs) const
{
    // A ringing bell implies CALL_INCOMING, so the call state covers it.
    if (g_bOffHook != 0 || g_nCallState != CALL_IDLE || g_bOnPstn != 0) return false;
    if (m_nKeysInFlight != 0) return false;
    // The one-off line read that g_bRecheckLine asks for needs no pace.
    if (g_bPstnRinging != 0 || g_bRingEndArmed != 0 || g_bLineIdleArmed != 0) return false;
    return !m_bWatchSeen || nowMs - m_lastWatchMs >= kWatchQuietMs;
}

void CDeviceMonitor::MonitorLoop()
{
    while (MonitorPass()) {
    }
}

void CDeviceMonitor::MonitorThreadProc(CDeviceMonitor* self) { self->MonitorLoop(); }
