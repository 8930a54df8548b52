#include "app/monitor/DeviceMonitor.h"

#include <cstdio>
#include <cstring>

#include "chips/Products.h"
#include "core/CallState.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "device/models/DeviceCatalogue.h"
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
        if (!SelectAudioDevice(products::IsGateway(m_nProductId) ? kAudioNameGateway : kAudioNamePhone))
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
        std::snprintf(block.name, sizeof block.name, "%s", m_nProductId == PRODUCT_PCI ? kMixerNamePci : kMixerNameUsb);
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

    m_watch.ResetForStart();
    g_nDialLen = 0;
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

void CDeviceMonitor::OnKeyHandled()
{
    int32_t inFlight = m_nKeysInFlight.load();
    while (inFlight > 0 && !m_nKeysInFlight.compare_exchange_weak(inFlight, inFlight - 1)) {
    }
    Wake();
}

bool CDeviceMonitor::HandleMessage(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam, platform::LResult& result)
{
    switch (msg) {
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
        m_watch.OnRingEnd();
        break;
    case TIMER_LINE_IDLE:
        m_watch.OnLineIdle(m_pDevice);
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

bool CDeviceMonitor::MonitorPass()
{
    const uint64_t start = platform::Clock().NowMs();
    CPhoneDevice* device = m_pDevice;
    bool busy = false;

    if (device && g_bVoipOnly == 0 && g_bDeviceAttached != 0 && g_bReady != 0 && RingReadDue()) busy = m_watch.Step(*device);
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
    m_bRested = false;
    if (!busy && pacing != MonitorPacing::Bare) {
        const uint64_t now = platform::Clock().NowMs();
        const uint64_t spent = now - start;
        const bool rest = pacing == MonitorPacing::Resting && TelephoneRests(now);
        const uint32_t passMs = rest ? m_restMs.load() : kMinIdlePassMs;
        bool woken = false;
        if (spent < passMs) {
            const auto waitMs = static_cast<uint32_t>(passMs - spent);
            if (m_wake)
                woken = m_wake->Wait(waitMs);
            else
                platform::Sleep(waitMs);
        }
        m_bRested = rest && !woken;
    }
    return true;
}

bool CDeviceMonitor::RingReadDue()
{
    // After a rest that nothing cut short the ringing is read only every
    // kRestsPerRingRead-th pass: a ring lasts far longer than a few rests,
    // and each transfer left out is a wake-up saved. Once it is heard every
    // pass reads it again, so the watch counts at its own pace.
    if (!m_bRested || m_watch.m_bRecheckLine != 0 || ++m_nRestsSinceRingRead >= kRestsPerRingRead) {
        m_nRestsSinceRingRead = 0;
        return true;
    }
    return false;
}

bool CDeviceMonitor::TelephoneRests(uint64_t nowMs) const
{
    // A ringing bell implies CALL_INCOMING, so the call state covers it.
    if (g_bOffHook != 0 || g_nCallState != CALL_IDLE || g_bOnPstn != 0) return false;
    if (m_nKeysInFlight != 0) return false;
    if (!m_watch.Quiet()) return false;
    return !m_bWatchSeen || nowMs - m_lastWatchMs >= kWatchQuietMs;
}

void CDeviceMonitor::MonitorLoop()
{
    while (MonitorPass()) {
    }
}

void CDeviceMonitor::MonitorThreadProc(CDeviceMonitor* self) { self->MonitorLoop(); }
