#include "playback/RecordDlg.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string_view>

#include "core/CallState.h"
#include "playback/PlaybackTable.h"
#include "playback/Resources.h"
#include "playback/WaveDevice.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/Ui.h"

namespace {
constexpr uint32_t SAVE_PAUSE_MS = 200;
constexpr std::string_view kForbiddenChars = "/\\:*?\"<>|";
}  // namespace

bool NameTakenInWorkingDirectory(const std::string& name)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(name + ".wav", ec));
}

std::string FormatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", seconds);
    std::string s = text;
    if (s.find_first_of(".eEn") == std::string::npos) s += '.';
    return s;
}

platform::LResult CRecordDlg::WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                         platform::LParam, bool& handled)
{
    m_wnd = &window;
    handled = true;
    switch (msg) {
    case platform::WM_INITDIALOG:
        OnInitDialog();
        return 1;
    case platform::WM_COMMAND:
        switch (platform::LoWord(wParam)) {
        case IDC_REC_RECORD: OnRecord(); return 0;
        case IDC_REC_STOP: OnStop(); return 0;
        case IDC_REC_PLAY: OnPlay(); return 0;
        case IDC_REC_SAVE: OnSave(); return 0;
        case platform::IDOK:
            // Enter outside a focused button. The box has no OK button and
            // ends only by Esc or its close box: Enter presses the default
            // button, Stop while recording or playing, else nothing.
            if (m_wnd->IsItemEnabled(IDC_REC_STOP)) OnStop();
            return 0;
        case platform::IDCANCEL: window.EndDialog(platform::IDCANCEL); return 0;
        default: break;
        }
        break;
    case platform::WM_CLOSE:
        window.EndDialog(platform::IDCANCEL);
        return 0;
    case platform::WM_TIMER:
        OnTimer();
        return 0;
    case platform::MM_MCINOTIFY:
        // The notices of Record and Stop: nothing to do.
        return 0;
    case platform::WM_DESTROY:
        DestroyWindow();
        return 0;
    default:
        break;
    }
    handled = false;
    return 0;
}

void CRecordDlg::OnInitDialog()
{
    CWaveDevice::SetOwnerWindow(m_wnd);
    for (int id : {IDC_REC_STOP, IDC_REC_SAVE, IDC_REC_PLAY, IDC_REC_RECORD}) m_wnd->SetItemFont(id, kHeadingFont);
    // The track bar's own default range; toolkits differ, so it is set.
    m_wnd->SliderSetRange(IDC_REC_SLIDER, 0, SLIDER_END);
    m_wnd->SliderSetPos(IDC_REC_SLIDER, 0);
    g_waveRecorder.Open("");
}

void CRecordDlg::OnRecord()
{
    m_nTicks = 0;
    m_dSeconds = 0.0;
    m_wnd->SliderSetPos(IDC_REC_SLIDER, 0);
    m_wnd->EnableItem(IDC_REC_RECORD, false);
    m_wnd->EnableItem(IDC_REC_PLAY, false);
    m_wnd->EnableItem(IDC_REC_SAVE, false);
    m_wnd->EnableItem(IDC_REC_STOP, true);
    g_waveRecorder.Record(RECORD_END_MS);
}

void CRecordDlg::OnTimer()
{
    m_nTicks += 1;
    m_dSeconds += SECONDS_STEP;
    m_wnd->SliderSetPos(IDC_REC_SLIDER, m_nTicks * SLIDER_STEP);
    m_wnd->SetItemText(IDC_REC_SECONDS, FormatSeconds(m_dSeconds));
    if (m_wnd->SliderPos(IDC_REC_SLIDER) == SLIDER_END) {
        m_nTicks = 0;
        OnStop();
    }
}

void CRecordDlg::OnStop()
{
    m_wnd->EnableItem(IDC_REC_RECORD, true);
    m_wnd->EnableItem(IDC_REC_STOP, false);
    m_wnd->EnableItem(IDC_REC_PLAY, true);
    m_wnd->EnableItem(IDC_REC_SAVE, true);
    m_wnd->SliderSetPos(IDC_REC_SLIDER, SLIDER_END);
    g_waveRecorder.Stop();
}

void CRecordDlg::OnPlay()
{
    // The -0.25 and the 19 are undone by the one tick after the playback,
    // which then ends at the slider's 100 and runs OnStop.
    m_nTicks = 0;
    m_dSeconds -= SECONDS_STEP;
    m_wnd->SliderSetPos(IDC_REC_SLIDER, 0);
    m_wnd->SetTimer(TIMER_RECORD, RECORD_TICK_MS);
    m_wnd->EnableItem(IDC_REC_RECORD, false);
    m_wnd->EnableItem(IDC_REC_PLAY, false);
    m_wnd->EnableItem(IDC_REC_STOP, true);
    g_waveRecorder.Play(false, m_wnd);
    m_nTicks = SLIDER_END / SLIDER_STEP - 1;
}

void CRecordDlg::OnSave()
{
    m_wnd->EnableItem(IDC_REC_SAVE, false);
    std::string name = m_wnd->GetItemText(IDC_REC_NAME);
    auto& ui = *platform::Get().ui;
    if (name.empty()) {
        ui.MessageBox(m_wnd, kMsgNoName, kErrorCaption);
    } else if (name.find_first_of(kForbiddenChars) != std::string::npos) {
        ui.MessageBox(m_wnd, kMsgBadChar, kErrorCaption);
    } else if (name.size() > kMaxRecordingName) {
        ui.MessageBox(m_wnd, kMsgNameTooLong, kErrorCaption);
    } else if (NameTakenInWorkingDirectory(name)) {
        // The recording is written beside the program's own files before it
        // moves into "wav"; such a file is never replaced, and refusing here
        // keeps the take for another name.
        ui.MessageBox(m_wnd, kMsgNameTaken, kErrorCaption);
    } else {
        g_waveRecorder.Save(name);
    }
    platform::Sleep(SAVE_PAUSE_MS);
    m_wnd->SetItemText(IDC_REC_NAME, "");
    m_wnd->EnableItem(IDC_REC_SAVE, true);
}

void CRecordDlg::DestroyWindow()
{
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    // An unsaved recording is lost.
    if (CWaveDevice::s_bClosed == 0) g_waveRecorder.Close();
    CWaveDevice::OwnerWindowDestroyed(m_wnd);
}

void RunRecordBox(platform::IWindow& parent)
{
    // The box, then the stop rule, then the box's window with its buffer:
    // the stop rule's failures close the class, so a buffer opened before
    // it would never be closed.
    CRecordDlg dlg;
    ApplyStopRule();
    auto box = platform::Get().ui->CreateDialogWindow(RecordDialogTemplate(), dlg, &parent);
    if (!box) return;
    platform::Get().ui->RunModal(*box);
    dlg.DestroyWindow();
    box.reset();
}
