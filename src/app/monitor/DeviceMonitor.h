// The main window's device: start-up, arrival and removal, the monitor
// thread with its PSTN watch, and the release of the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Types.h"

class CPhoneDevice;
namespace platform {
class IThread;
class IWindow;
}  // namespace platform

class CDeviceMonitor {
public:
    explicit CDeviceMonitor(platform::IWindow& mainWnd);
    ~CDeviceMonitor();

    // Main window's thread.
    int StartDevice();
    void SelectWaveDevice();
    // The window procedure's own handling of WM_PHONE_KEY, the arrival and
    // removal messages, power resumption, device change and mixer change,
    // before the dispatch. True when the message is finished with `result`
    // (no default processing).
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

    CPhoneDevice* m_pDevice = nullptr;
    int32_t m_nProductId = 0;
    intptr_t m_hMixer = 0;
    std::unique_ptr<platform::IThread> m_hThread;
    std::atomic<int32_t> m_bStopThread{0};
    std::atomic<int32_t> m_bEndDevice{0};

private:
    platform::IWindow& m_mainWnd;
};

bool IsGatewayModel(int32_t productId);
