// Dialog resources of the playback boxes (information 134, recorder 135,
// select file 136) and the playback rows of the main window, as data.
#pragma once

#include "platform/DialogTemplate.h"

inline constexpr int IDD_INFO = 134;
inline constexpr int IDD_RECORD = 135;
inline constexpr int IDD_SELFILE = 136;

// Recorder box.
inline constexpr int IDC_REC_STOP = 3;
inline constexpr int IDC_REC_SAVE = 4;
inline constexpr int IDC_REC_PLAY = 5;
inline constexpr int IDC_REC_RECORD = 6;
inline constexpr int IDC_REC_NAME = 1066;     // the name to save under
inline constexpr int IDC_REC_SECONDS = 1067;  // elapsed seconds
inline constexpr int IDC_REC_SLIDER = 1068;   // progress, 0 to 100

// Select file box.
inline constexpr int IDC_FILE_LIST = 1002;
inline constexpr int IDC_SEL_SELECT = 1;      // IDOK
inline constexpr int IDC_SEL_DELETE = 1069;

// Information box: the five headings and OK.
inline constexpr int IDC_INFO_MODE = 1071;
inline constexpr int IDC_INFO_VOIP = 1072;
inline constexpr int IDC_INFO_EDIT = 1073;
inline constexpr int IDC_INFO_RECORD = 1074;
inline constexpr int IDC_INFO_SELECT = 1075;
inline constexpr int IDC_INFO_OK = 1;         // IDOK

// The dialog font of every box, and the heading and button font.
inline const platform::Font kDialogFont{"Arial", 10, false};
inline const platform::Font kHeadingFont{"Arial Black", 10, false};

const platform::DialogTemplate& RecordDialogTemplate();
const platform::DialogTemplate& SelFileDialogTemplate();
const platform::DialogTemplate& InfoDialogTemplate();

// Appends the 20 rows (label, name 1006-1025, Play 1026-1045, Select
// 1046-1065) to the main window's template, in dialog units.
void AddPlaybackRows(platform::DialogTemplate& mainDialog);
