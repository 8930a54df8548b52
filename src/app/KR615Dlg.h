// The main window: its initialisation sets everything up in order, its
// timer dispatch drives the status poll and the other subsystems' timers,
// and its destroy step releases everything and ends the process.
#pragma once

#include <cstdint>
#include <memory>

#include "device/QzIpSysAbi.h"
#include "platform/Window.h"

class CDeviceMonitor;

inline constexpr uint32_t kDestroyPauseMs = 1000;  // after UnregisterWindow
inline constexpr int kTrayTipMaxChars = 63;

class CKR615Dlg final : public platform::IWindowProc {
public:
    CKR615Dlg();
    ~CKR615Dlg() override;
    CKR615Dlg(const CKR615Dlg&) = delete;
    CKR615Dlg& operator=(const CKR615Dlg&) = delete;

    platform::LResult WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                 platform::LParam lParam, bool& handled) override;

    // The device part (m_pDevice and the monitor thread); null before the
    // initialisation ran.
    CDeviceMonitor* Monitor() const { return m_monitor.get(); }

private:
    bool OnInitDialog(platform::IWindow& window);
    void OnPaint();
    void OnSysCommand(platform::WParam command, bool& handled);
    void OnTimer(uint32_t id);
    void OnStatusPoll();
    // The line check: false when it ran and found the line feed off.
    bool CheckLine();
    bool LineCheckDue() const;
    // Brings the device up again when its line chip lost its configuration
    // or its last bring-up failed.
    void HealLineChip(bool lineGood);
    platform::LResult OnTrayNotify(platform::WParam iconId, platform::LParam mouseMsg);
    bool OnCommand(uint16_t id, uint16_t code);
    void OnHide();
    void OnCancel();
    [[noreturn]] void OnTrayExit();
    void OnVoipOnly();
    void OnAuto();
    [[noreturn]] void OnDestroy();

    platform::IWindow* m_pWnd = nullptr;
    std::unique_ptr<CDeviceMonitor> m_monitor;
    // What the driver library posts through: context = the window.
    QzWindowSink m_sink{nullptr, nullptr};
    bool m_bDestroying = false;  // the destroy step has begun
};
