// The main window's frame for the monitor and call-control scenarios: the
// simulated platform on virtual time, a window whose procedure dispatches
// as the main window does (keys to call control, then the monitor's own
// handling, then timers with the fired one stopped, then the PSTN notice),
// the recording driver gate, a recording sound back end and a recording
// client link.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/callctl/CallControl.h"
#include "app/monitor/DeviceMonitor.h"
#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "FakeGate.h"
#include "FakePhone.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/SkypeTransport.h"
#include "platform/WaveBackend.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimUi.h"
#include "playback/PlaybackTable.h"
#include "playback/WaveDevice.h"
#include "skype/SkypeLink.h"

namespace fake {

// Sound: every command goes to the shared log as "wave <op> <arg>".
class Wave final : public platform::IWaveBackend {
public:
    explicit Wave(platform::sim::SimLog& log) : m_log(log) {}
    uint32_t Open(const std::string& name, platform::WaveElement& element) override
    {
        m_log.Add("wave open " + name);
        element = ++m_next;
        return platform::WAVE_OK;
    }
    uint32_t Close(platform::WaveElement) override
    {
        m_log.Add("wave close");
        return platform::WAVE_OK;
    }
    uint32_t Delete(platform::WaveElement, uint32_t, platform::WaveNotify) override { return platform::WAVE_OK; }
    uint32_t Record(platform::WaveElement, uint32_t, uint32_t, platform::WaveNotify) override { return platform::WAVE_OK; }
    uint32_t Stop(platform::WaveElement, platform::WaveNotify) override
    {
        m_log.Add("wave stop");
        return platform::WAVE_OK;
    }
    uint32_t Play(platform::WaveElement, uint32_t, bool wait, platform::WaveNotify) override
    {
        m_log.Add(wait ? "wave play wait" : "wave play background");
        return platform::WAVE_OK;
    }
    uint32_t Save(platform::WaveElement, const std::string&) override { return platform::WAVE_OK; }
    uint32_t SetDevice(platform::WaveElement, int, int) override { return platform::WAVE_OK; }
    std::vector<std::string> OutputDeviceNames() override { return outputs; }

    std::vector<std::string> outputs;

private:
    platform::sim::SimLog& m_log;
    platform::WaveElement m_next = 0;
};

// The client link: every command goes to the log as "command <text>".
class Link final : public platform::ISkypeTransport {
public:
    explicit Link(platform::sim::SimLog& log) : m_log(log) {}
    bool Open(platform::ISkypeLinkHandler&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    std::string LinkAddress() const override { return ":1.1"; }
    std::string ClientOwner() override { return ":1.2"; }
    platform::DiscoverResult Discover(const std::string&, uint32_t) override { return {true, 0}; }
    platform::CommandResult SendCommand(const std::string&, const std::string& text) override
    {
        m_log.Add("command " + text);
        return platform::CommandResult::Accepted;
    }
    void AnswerNow() override {}

private:
    platform::sim::SimLog& m_log;
};

}  // namespace fake

struct Posted {
    platform::MessageId msg;
    platform::WParam wParam;
    platform::LParam lParam;
};

class MonitorHarness : public platform::IWindowProc {
public:
    static constexpr int kMainDialogId = 102;

    MonitorHarness()
    {
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
        CWaveDevice::ResetForTest();
        g_wavePlayer = CWaveDevice{};
        g_hSkypeWnd = ":1.2";
        g_nAttachStatus = ATTACH_SUCCESS;
        // The driver as a small register file: the bridge keeps what is
        // written, the PSTN line does not ring, a gateway answers.
        gate.SetProductId(50076);
        gate.FillUnscripted(fake::Chip::Usb, 0);
        gate.KeepWrites(fake::Chip::Usb);
        SetPstnRinging(false);
        fake::Stats().Reset();
        platform::SetClock(&clock);

        platform::Services services;
        services.ui = &ui;
        services.settings = &settings;
        services.process = &process;
        services.uuid = &uuid;
        services.threads = &threads;
        services.wave = &wave;
        services.skype = &link;
        platform::Install(services);

        platform::DialogTemplate tmpl;
        tmpl.id = kMainDialogId;
        for (int k = 1; k <= kPlaybackRows; ++k) {
            platform::ControlTemplate edit;
            edit.id = RowEditId(k);
            edit.kind = platform::ControlKind::ReadOnlyEdit;
            tmpl.controls.push_back(edit);
        }
        window = ui.CreateDialogWindow(tmpl, *this, nullptr);
        g_hMainWnd = window.get();
        monitor = std::make_unique<CDeviceMonitor>(*window);
        SetCallControlDevice(monitor.get());
    }

    ~MonitorHarness() override
    {
        SetCallControlDevice(nullptr);
        if (monitor) {
            monitor->StopThreadForDestroy();
            monitor->ReleaseForDestroy();
        }
        monitor.reset();
        g_hMainWnd = nullptr;
        window.reset();
        platform::SetClock(nullptr);
        platform::Install({});
    }

    // An open adapter as StartDevice leaves it, without the catalogue: the
    // test's own model, the lock, a ready system in "Auto" mode.
    fake::Phone& OpenFakePhone(int needsThread = 1, int offHook = 0)
    {
        auto* phone = new fake::Phone(needsThread, offHook);
        monitor->m_pDevice = phone;
        monitor->m_nProductId = 50076;
        g_deviceLock.Create();
        g_bDeviceAttached = 1;
        g_bReady = 1;
        g_bOffHook = offHook;
        return *phone;
    }

    // The PSTN line as the bridge shows it: ringing on register 15 (bit 0x20,
    // active low) and in use on the port levels of register 18 (bit 0x10).
    void SetPstnRinging(bool on) { gate.SetUsb(15, {static_cast<uint8_t>(on ? 0 : 0x20)}); }
    void SetLineInUse(bool on) { gate.SetUsb(18, {static_cast<uint8_t>(on ? 0x10 : 0)}); }
    // Every n-th read of the ringing register fails (0: none fails).
    void FailPstnReadsEvery(int n) { gate.FailEvery("usb.r 15", n); }

    // Runs `n` monitor passes, delivering what they posted after each.
    void Passes(int n)
    {
        for (int i = 0; i < n; ++i) {
            monitor->MonitorPass();
            ui.RunPending();
        }
    }

    int CountPosted(platform::MessageId msg) const
    {
        int n = 0;
        for (const auto& p : posted)
            if (p.msg == msg) ++n;
        return n;
    }
    std::vector<std::string> Log(const std::string& prefix) const { return log.WithPrefix(prefix); }
    bool TimerArmed(uint32_t id) const { return ui.TimerArmed(*window, id); }
    CPstnWatch& Watch() { return monitor->Watch(); }

    platform::LResult WindowProc(platform::IWindow& wnd, platform::MessageId msg, platform::WParam wParam, platform::LParam lParam, bool& handled) override
    {
        posted.push_back({msg, wParam, lParam});
        platform::LResult result = 0;
        handled = true;
        if (msg == WM_PHONE_KEY) {
            if (wParam == PHONE_KEY_TAG) OnPhoneKey(static_cast<uint8_t>(lParam & 0xFF));
            if (monitor) monitor->OnKeyHandled();
            handled = false;
            return result;
        }
        if (monitor && monitor->HandleMessage(msg, wParam, lParam, result)) return result;
        switch (msg) {
        case platform::WM_TIMER:
            wnd.KillTimer(static_cast<uint32_t>(wParam));
            monitor->OnTimer(static_cast<uint32_t>(wParam));
            OnCallTimer(static_cast<uint32_t>(wParam));
            break;
        case WM_PSTN_NOTIFY:
            if (playNotices) OnPstnNotify();
            break;
        case platform::MM_MCINOTIFY:
            OnMciNotify(wnd, wParam, lParam);
            break;
        default:
            handled = false;
            break;
        }
        return result;
    }

    // First: bound before and unbound after everything else.
    fake::FakeGate gate{{.ownClock = false}};
    platform::sim::SimLog log;
    platform::sim::SimClock clock{&log};
    platform::sim::SimUi ui{clock, log};
    platform::sim::SimSettings settings;
    platform::sim::SimProcess process{log};
    platform::sim::SimUuid uuid;
    platform::sim::SimThreads threads{log};
    fake::Wave wave{log};
    fake::Link link{log};
    std::unique_ptr<platform::IWindow> window;
    std::unique_ptr<CDeviceMonitor> monitor;
    std::vector<Posted> posted;
    bool playNotices = false;
};
