// The main window's device: start-up, arrival and removal, the monitor
// thread with its PSTN watch, and the release of the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/monitor/PstnWatch.h"
#include "device/DeviceOwner.h"
#include "platform/Types.h"

class CPhoneDevice;
struct QzWindowSink;
namespace platform {
class IThread;
class IWakeup;
class IWindow;
}  // namespace platform

// A pass in which nothing happened is topped up to this length. A line-chip
// model's quiet pass already holds the bus ~4 ms (one ringing read, ~3 ms of
// PollEvent at 1 ms per transfer), so there the wait adds about 1 ms and a
// key still reaches the window within one pass; a model whose calls return
// at once, or an unplugged adapter whose transfers fail at once, sleeps
// 5 ms per pass instead of spinning.
inline constexpr uint32_t kMinIdlePassMs = 5;

// While the telephone rests (handset down, call state idle, so no bell;
// nothing on the PSTN side; no key on its way to the window) passes start
// this far apart, the rest being an interruptible wait. Such a pass polls
// the telephone (on the gateway one read, of the interrupt pin) and reads
// the PSTN ringing only every kRestsPerRingRead-th time: mostly one
// transfer and the wait, two wake-ups, ~25 passes a second. A lift is seen
// within one rest and reaches the window after the event's reads, the tone
// stops and the key report (16 transfers, ~17 ms at 1 ms each): within
// 60 ms. A PSTN ring is
// heard within kRestsPerRingRead rests (320 ms), inside its first burst.
// The window's thread ends the rest at once when it makes the telephone
// busy; so do the removal and the program's end.
inline constexpr uint32_t kRestPassMs = 40;
inline constexpr uint32_t kRestsPerRingRead = 8;
// PSTN ringing seen (or a watch step taken) within this time keeps the
// normal pace, so that the pauses of a ringing cadence (up to ~4 s) and the
// counting of its bursts run as without the rest.
inline constexpr uint32_t kWatchQuietMs = 6000;

// How the loop waits after a pass in which nothing happened.
enum class MonitorPacing {
    Bare,     // no wait: the loop runs at the pace of the device calls
    Paced,    // topped up to kMinIdlePassMs
    Resting,  // paced, and resting while the telephone rests
};

// Names given to the driver library.
inline constexpr const char* kAudioNameGateway = "Personal Callport-USB by";
inline constexpr const char* kAudioNamePhone = "USB Internet Phone By";
inline constexpr const char* kAudioNameFallback = "USB";
inline constexpr const char* kMixerNamePci = "PCI Internet Phone";
inline constexpr const char* kMixerNameUsb = "USB";

inline constexpr const char* kMixerFailedText =
    "Cannot open mixer device for volume control. Please make sure the device name is correct.";

class CDeviceMonitor final : public IDeviceOwner {
public:
    explicit CDeviceMonitor(platform::IWindow& mainWnd);
    ~CDeviceMonitor();

    // The open device, null while none (main window's thread).
    CPhoneDevice* Device() const override { return m_pDevice; }
    // The PSTN watch of the monitor thread.
    CPstnWatch& Watch() { return m_watch; }
    const CPstnWatch& Watch() const { return m_watch; }

    // The sink the main window gives to RegisterWindow; the mixer block
    // carries it too. Without one, the mixer block carries a sink of its own
    // that posts to the main window.
    void SetWindowSink(QzWindowSink* sink) { m_pSink = sink; }
    QzWindowSink* WindowSink();

    // Main window's thread.
    int StartDevice();
    void SelectWaveDevice();
    // A WM_PHONE_KEY that the monitor thread posted has been handled by the
    // window (whoever the window gave it to): the loop may rest again, or
    // must not.
    void OnKeyHandled();
    // The window procedure's own handling of the arrival and removal
    // messages, power resumption, device change, mixer change and the
    // thread's requests, before the dispatch. True when the message is
    // finished with `result` (no default processing).
    bool HandleMessage(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam, platform::LResult& result);
    // Timers 2, 7 and 8.
    void OnTimer(uint32_t id);
    // The destroy step's device part: stop the thread and wait for it, then
    // (after UnregisterWindow and the pause, done by the caller) release
    // what is left.
    void StopThreadForDestroy();
    void ReleaseForDestroy();

    // Monitor thread: one pass; false when the thread is to end.
    bool MonitorPass();
    void MonitorLoop();
    static void MonitorThreadProc(CDeviceMonitor* self);

    // Pacing of quiet passes and the length of a rest (benchmarks compare).
    void SetPacing(MonitorPacing pacing, uint32_t restMs = kRestPassMs)
    {
        m_restMs = restMs;
        m_pacing = pacing;
        Wake();
    }
    // Ends the current wait of the monitor thread at once; any thread.
    void Wake();
    // The telephone rests: nothing that the loop watches can be under way
    // (monitor thread; `nowMs` on the platform clock).
    bool TelephoneRests(uint64_t nowMs) const;

    // Written only on the main window's thread, and only while no monitor
    // thread runs (before it starts, after it has been joined); the thread
    // reads it.
    CPhoneDevice* m_pDevice = nullptr;
    int32_t m_nProductId = 0;
    intptr_t m_hMixer = 0;
    std::unique_ptr<platform::IThread> m_hThread;
    std::atomic<int32_t> m_bStopThread{0};
    std::atomic<int32_t> m_bEndDevice{0};

private:
    void OnMonitorEnded();
    // Deletes the device object and the lock, closes mixer and driver.
    // Main window's thread, with no monitor thread running.
    void ReleaseDevice();
    void JoinThread();
    // Monitor thread: whether this pass reads the PSTN ringing.
    bool RingReadDue();

    platform::IWindow& m_mainWnd;
    CPstnWatch m_watch{m_mainWnd};
    QzWindowSink* m_pSink = nullptr;
    std::unique_ptr<QzWindowSink> m_ownSink;
    // The removal of the open adapter asked for its release; done when the
    // thread has ended (main window's thread only).
    bool m_bReleasePending = false;
    std::atomic<MonitorPacing> m_pacing{MonitorPacing::Resting};
    std::atomic<uint32_t> m_restMs{kRestPassMs};
    std::unique_ptr<platform::IWakeup> m_wake;
    // Keys posted to the window and not yet handled there.
    std::atomic<int32_t> m_nKeysInFlight{0};
    // Monitor thread only: when the PSTN watch last did something.
    bool m_bWatchSeen = false;
    uint64_t m_lastWatchMs = 0;
    // Monitor thread only: the last pass ended in a rest that ran out, and
    // how many such passes have left the ringing unread since it was read.
    bool m_bRested = false;
    uint32_t m_nRestsSinceRingRead = 0;
};

