// The main program's own resources: the main window (dialog 102), the tray
// menu (127), icon ids and the title that is also the single-instance key.
#pragma once

#include "platform/DialogTemplate.h"
#include "platform/Ui.h"

inline constexpr const char* kAppTitle = "RiZU Veror Irodora Zidezu";

inline constexpr int IDD_KR615_DIALOG = 102;
inline constexpr int IDR_TRAY_MENU = 127;
inline constexpr int IDM_TRAY_EXIT = 32773;

// Controls of dialog 102 (the rows' ids are in playback/PlaybackTable.h).
inline constexpr int IDC_HIDE = 1;  // IDOK's id, handled as Hide
inline constexpr int IDC_EXIT = 2;  // IDCANCEL's id: Exit and the Escape key
inline constexpr int IDC_VOIP_ONLY = 1000;
inline constexpr int IDC_AUTO = 1001;
inline constexpr int IDC_HELP = 1004;
inline constexpr int IDC_RECORD = 1005;
inline constexpr int IDC_FIRST_FONT_CONTROL = 1004;  // Help
inline constexpr int IDC_LAST_FONT_CONTROL = 1065;   // row 20's Select

const platform::DialogTemplate& MainDialogTemplate();
const platform::MenuTemplate& TrayMenuTemplate();
