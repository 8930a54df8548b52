// The recorder box (dialog 135): records a playback of at most 5 s with
// g_waveRecorder, plays it back and saves it into "wav".
#pragma once

#include <cstdint>
#include <string>

#include "platform/Window.h"

// Recording end, ms; the slider moves 5 per 250 ms tick and the recording
// ends at 100, the 20th tick.
inline constexpr uint32_t RECORD_END_MS = 5000;
inline constexpr int SLIDER_STEP = 5;
inline constexpr int SLIDER_END = 100;
inline constexpr double SECONDS_STEP = 0.25;
// Longest name whose saved path "wav/<name>.wav" fits 255 characters.
inline constexpr size_t kMaxRecordingName = 247;

inline constexpr const char* kMsgNoName = "Please input file name!";
inline constexpr const char* kMsgBadChar = "File name cloud not include\n / \\ : * ? \" < > |";
inline constexpr const char* kMsgNameTooLong = "File name is too long! Please use at most 247 characters.";
inline constexpr const char* kMsgNameTaken = "File name is already in use! Please use another name.";
inline constexpr const char* kErrorCaption = "Error";

// Seconds as the field shows them: at most 4 significant digits, trailing
// zeros dropped, the point kept ("0.25", "0.5", "1.", "4.75", "5.").
std::string FormatSeconds(double seconds);

// True when "<name>.wav" exists in the working directory, where Save
// writes the recording first.
bool NameTakenInWorkingDirectory(const std::string& name);

class CRecordDlg : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                 platform::LParam lParam, bool& handled) override;

    void OnInitDialog();
    void OnRecord();
    void OnStop();
    void OnPlay();
    void OnSave();
    void OnTimer();
    // The box's window is going away: closes the recorder unless it is
    // already closed. Runs once.
    void DestroyWindow();

    int m_nTicks = 0;
    double m_dSeconds = 0.0;

private:
    platform::IWindow* m_wnd = nullptr;
    bool m_bDestroyed = false;
};

// The main window's Record button: opens the box modally.
void RunRecordBox(platform::IWindow& parent);
