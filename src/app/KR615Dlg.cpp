#include "app/KR615Dlg.h"

#include <cstdlib>
#include <string>

#include "app/Resources.h"
#include "app/callctl/CallControl.h"
#include "app/monitor/DeviceMonitor.h"
#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "device/DeviceLock.h"
#include "device/PhoneDevice.h"
#include "device/QzIpApi.h"
#include "chips/LineChipRegisters.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "playback/PlaybackTable.h"
#include "skype/SkypeLink.h"

using namespace platform;

namespace {

const Font kControlFont{"Arial Black", 10, false};

// Failed line checks in a row that are tolerated; the next one marks the
// line bad.
constexpr int32_t kToleratedLineMisses = 3;

IUi& Ui() { return *platform::Get().ui; }

// The driver library posts arrival and removal through this, from any
// thread; IWindow::Post queues for the window's own thread.
void PostToWindow(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (context) static_cast<IWindow*>(context)->Post(message, wParam, lParam);
}

std::string TrayTip() { return std::string(kAppTitle).substr(0, kTrayTipMaxChars); }

}  // namespace

CKR615Dlg::CKR615Dlg() = default;

CKR615Dlg::~CKR615Dlg()
{
    SetCallControlDevice(nullptr);
}

LResult CKR615Dlg::WindowProc(IWindow& window, MessageId msg, WParam wParam, LParam lParam, bool& handled)
{
    handled = true;
    if (msg == WM_INITDIALOG) return OnInitDialog(window) ? 1 : 0;
    if (!m_pWnd) {
        handled = false;
        return 0;
    }

    // A key from the monitor thread goes to call control; then the monitor
    // learns that it has been handled. Default processing follows.
    if (msg == WM_PHONE_KEY) {
        if (wParam == PHONE_KEY_TAG) OnPhoneKey(static_cast<uint8_t>(lParam & 0xFF));
        if (m_monitor) m_monitor->OnKeyHandled();
        handled = false;
        return 0;
    }

    // The device's own messages come next: arrival and removal, power,
    // device and mixer changes, and the monitor thread's requests.
    if (m_monitor) {
        LResult result = 0;
        if (m_monitor->HandleMessage(msg, wParam, lParam, result)) return result;
    }

    switch (msg) {
    case WM_PAINT:
        OnPaint();
        handled = false;  // the platform paints
        return 0;
    case WM_QUERYDRAGICON:
        return IDI_READY;
    case WM_SYSCOMMAND:
        OnSysCommand(wParam, handled);
        return 0;
    case WM_CLOSE:
        // A close request that did not come through the system menu (the
        // window manager's) hides the window as the close box does.
        OnHide();
        return 0;
    case WM_TIMER:
        OnTimer(static_cast<uint32_t>(wParam));
        return 0;
    case WM_DESTROY:
        OnDestroy();
    case WM_ENDSESSION:
        // A termination signal or the session's end: the tray menu's Exit,
        // which runs the destroy step at once, also under an open box.
        // A request that finds the destroy step running leaves it alone.
        if (wParam && !m_bDestroying) OnTrayExit();
        return 0;
    case WM_TRAY_NOTIFY:
        return OnTrayNotify(wParam, lParam);
    case WM_COMMAND:
        handled = OnCommand(LoWord(wParam), HiWord(wParam));
        return 0;
    case MM_MCINOTIFY:
        OnMciNotify(window, wParam, lParam);
        return 0;
    case WM_PSTN_NOTIFY:
        ::OnPstnNotify();
        return 0;
    default:
        handled = false;
        return 0;
    }
}

bool CKR615Dlg::OnInitDialog(IWindow& window)
{
    // The window and its icon; the device part exists from here on so that
    // the destroy step always finds it.
    m_pWnd = &window;
    m_bDestroying = false;
    window.SetIcon(IDI_READY);
    m_monitor = std::make_unique<CDeviceMonitor>(window);
    SetCallControlDevice(m_monitor.get());
    m_sink = QzWindowSink{&window, &PostToWindow};
    m_monitor->SetWindowSink(&m_sink);  // the mixer block carries it too

    // Without the driver library the program ends (the destroy step runs
    // on a system where nothing else was set up). A call gate bound before
    // the start is used as it stands.
    if (!IsDriverBound() && !LoadDriver()) {
        window.EndDialog(-1);
        return false;
    }

    // The rest of the start, in its fixed order; the link window comes last,
    // so the client attaches to a program that is set up.
    g_hMainWnd = &window;
    LoadPlaybackTable(window);
    for (int id = IDC_FIRST_FONT_CONTROL; id <= IDC_LAST_FONT_CONTROL; ++id)
        window.SetItemFont(id, kControlFont);
    window.SetItemFont(IDC_HIDE, kControlFont);
    window.SetItemFont(IDC_EXIT, kControlFont);
    window.SetTimer(TIMER_STATUS_POLL, kStatusPollMs);
    Ui().TrayAdd(window, IDI_NOT_READY, TrayTip(), WM_TRAY_NOTIFY);
    SetUpPlaybackDirectory();
    StartSkypeClient();
    // 0: the adapter is already there; otherwise its arrival starts it.
    if (RegisterWindow(&m_sink) == 0) m_monitor->StartDevice();
    SetUpSkypeLink();
    window.CheckRadioButton(IDC_VOIP_ONLY, IDC_AUTO, IDC_AUTO);  // "Auto"
    return true;
}

void CKR615Dlg::OnPaint()
{
    // The program starts in the notification area: the window hides at every
    // painting until the first timer expiry. Without a notification area it
    // stays up, or nothing would be left to reach it by.
    if (g_bHideOnPaint && Ui().TrayAvailable()) m_pWnd->Show(ShowMode::Hide);
}

void CKR615Dlg::OnSysCommand(WParam command, bool& handled)
{
    // The caption's close box and Alt+F4 only hide the window.
    if ((command & 0xFFF0) == SC_CLOSE)
        OnHide();
    else
        handled = false;
}

void CKR615Dlg::OnHide()
{
    if (Ui().TrayAvailable())
        m_pWnd->Show(ShowMode::Hide);
    else
        m_pWnd->Minimize();  // the task bar is then the only way back
}

void CKR615Dlg::OnCancel() { m_pWnd->EndDialog(IDCANCEL); }

void CKR615Dlg::OnTrayExit() { OnDestroy(); }

void CKR615Dlg::OnVoipOnly() { g_bVoipOnly = 1; }

void CKR615Dlg::OnAuto() { g_bVoipOnly = 0; }

bool CKR615Dlg::OnCommand(uint16_t id, uint16_t code)
{
    // Buttons and the tray menu send BN_CLICKED (0); the rows' edit boxes
    // send their own notices, which are not commands.
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDC_HIDE: OnHide(); return true;
    case IDC_EXIT: OnCancel(); return true;
    case IDM_TRAY_EXIT: OnTrayExit();
    case IDC_VOIP_ONLY: OnVoipOnly(); return true;
    case IDC_AUTO: OnAuto(); return true;
    case IDC_HELP: OnHelp(*m_pWnd); return true;
    case IDC_RECORD: OnRecord(*m_pWnd); return true;
    default: break;
    }
    if (id >= RowPlayId(1) && id <= RowPlayId(kPlaybackRows)) {
        OnPlayRow(*m_pWnd, id - RowPlayId(1) + 1);
        return true;
    }
    if (id >= RowSelectId(1) && id <= RowSelectId(kPlaybackRows)) {
        OnSelectRow(*m_pWnd, id - RowSelectId(1) + 1);
        return true;
    }
    return false;
}

LResult CKR615Dlg::OnTrayNotify(WParam /*iconId*/, LParam mouseMsg)
{
    if (mouseMsg == static_cast<LParam>(WM_RBUTTONDOWN))
        Ui().TrackPopupMenu(TrayMenuTemplate(), Ui().CursorPos(), *m_pWnd);
    else if (mouseMsg == static_cast<LParam>(WM_LBUTTONDOWN))
        m_pWnd->Show(ShowMode::Show);
    return 0;
}

void CKR615Dlg::OnTimer(uint32_t id)
{
    // Each expiry is one-shot until its handler arms the timer again.
    g_bHideOnPaint = 0;
    m_pWnd->KillTimer(id);
    switch (id) {
    case TIMER_START_DEVICE:
    case TIMER_RING_END:
    case TIMER_LINE_IDLE:
        m_monitor->OnTimer(id);
        break;
    case TIMER_RING_OFF:
    case TIMER_RING_ON:
    case TIMER_CALL_ICON:
        OnCallTimer(id);
        break;
    case TIMER_STATUS_POLL:
        OnStatusPoll();
        break;
    default:
        break;
    }
}

bool CKR615Dlg::LineCheckDue() const
{
    return m_monitor->m_pDevice && g_bDeviceAttached == 1 && g_nCallState == CALL_IDLE;
}

bool CKR615Dlg::CheckLine()
{
    if (!LineCheckDue()) return true;
    uint8_t linefeed = 0;
    {
        DeviceLockGuard lock;
        linefeed = SlicReadReg(slic::REG_LINEFEED);
    }
    if (linefeed & slic::LINEFEED_ACTIVE_BIT) {
        g_nLineMisses = 0;
        g_bLineOk = 1;
        return true;
    }
    if (g_nLineMisses++ >= kToleratedLineMisses) {
        g_bLineOk = 0;
        g_nLineMisses = 0;
    }
    return false;
}

void CKR615Dlg::HealLineChip(bool lineGood)
{
    if (!LineCheckDue()) return;
    CPhoneDevice* device = m_monitor->m_pDevice;
    // The monitor thread waits while the chip is brought up.
    DeviceLockGuard lock;
    // A chip that lost its configuration (a brown-out) is brought up again,
    // and so is one whose last bring-up failed; once per poll at most.
    const bool failedBringUp = device->IsLineChipUp() == 0;
    if (!failedBringUp && (lineGood || !device->LineChipLost())) return;
    // The gateway's Initialize applies its line mode again.
    device->Initialize();
    // A chip that is up again makes the system ready in this same poll.
    if (device->IsLineChipUp()) CheckLine();
}

void CKR615Dlg::OnStatusPoll()
{
    HealLineChip(CheckLine());

    const bool hasDevice = m_monitor->m_pDevice != nullptr;
    const bool chipUp = hasDevice && m_monitor->m_pDevice->IsLineChipUp() != 0;
    const bool ready = chipUp && SkypeClientRunning() && g_nAttachStatus == ATTACH_SUCCESS && g_bLineOk;
    if (ready) {
        m_pWnd->EnableItem(IDC_VOIP_ONLY, true);
        m_pWnd->EnableItem(IDC_AUTO, true);
        Ui().TrayModify(IDI_READY);
        // While g_bReady is still 0 the look-up does nothing, so after a
        // not-ready period it happens at the second ready poll.
        if (!g_bWaveDeviceChosen && g_nAttachStatus == ATTACH_SUCCESS) m_monitor->SelectWaveDevice();
        g_bReady = 1;
    } else {
        // With a device the mode buttons keep their state.
        if (!hasDevice) {
            m_pWnd->EnableItem(IDC_VOIP_ONLY, false);
            m_pWnd->EnableItem(IDC_AUTO, false);
        }
        Ui().TrayModify(IDI_NOT_READY);
        g_bWaveDeviceChosen = 0;
        g_bReady = 0;
    }

    CheckPlaybackFiles(*m_pWnd);
    // A notification area that went away (the panel quit) must not leave the
    // program unreachable in hiding.
    if (!Ui().TrayAvailable() && !m_pWnd->IsVisible()) m_pWnd->Show(ShowMode::Show);
    m_pWnd->SetTimer(TIMER_STATUS_POLL, kStatusPollMs);
}

void CKR615Dlg::OnDestroy()
{
    // The monitor thread is asked to end and joined before anything else
    // goes; the device is released afterwards, on this thread, once.
    m_bDestroying = true;
    m_monitor->StopThreadForDestroy();
    // No arrival or removal is posted to a window on its way out; the pause
    // lets the library finish what it had under way.
    UnregisterWindow();
    platform::Sleep(kDestroyPauseMs);
    m_monitor->ReleaseForDestroy();
    ShutDownSkypeLink();
    Ui().TrayDelete();
    m_pWnd->KillTimer(TIMER_STATUS_POLL);
    // Last: the device's release above still calls into the library.
    UnloadDriver();
    Ui().ExitProcess(0);
    std::_Exit(0);  // not reached: ExitProcess does not return
}
