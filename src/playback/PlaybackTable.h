// The 20 speed-dial rows of the main window, their settings file
// "wavefilesetup.ini", and the main window's player.
#pragma once

#include <string>

#include "platform/Types.h"

namespace platform {
class IWindow;
}

inline constexpr int kPlaybackRows = 20;
// Control ids of row k (1 to 20).
inline constexpr int RowEditId(int k) { return 1005 + k; }
inline constexpr int RowPlayId(int k) { return 1025 + k; }
inline constexpr int RowSelectId(int k) { return 1045 + k; }

// At the main window's start: records the playback directory
// (working directory + "/wav") and creates "wav".
void SetUpPlaybackDirectory();
const std::string& PlaybackDirectory();

// The settings file and the playback directory, relative to the working
// directory.
inline constexpr const char* kSettingsFile = "wavefilesetup.ini";
inline constexpr const char* kPlaybackDir = "wav";
// Row k's file: "wav/" followed by its name.
std::string PlaybackPath(const std::string& name);

// True when `name` can be a row's name: it survives the settings file's
// save and reload whole (no line break, CR or LF) and shows as it is named
// on disk (valid UTF-8). The select file box offers no other names and the
// loader takes no other.
bool FitsPlaybackTable(const std::string& name);

// Before any use of g_wavePlayer: if g_bPlaybackDone is 0, Stop and Close
// the player (results ignored).
void ApplyStopRule();

void LoadPlaybackTable(platform::IWindow& mainWnd);
void SavePlaybackTable(platform::IWindow& mainWnd);
void OnPlayRow(platform::IWindow& mainWnd, int k);
void OnSelectRow(platform::IWindow& mainWnd, int k);
// Row n's name (n = 1 to 20), "" when none; reads the main window g_hMainWnd.
std::string GetPlaybackName(int n);
void CheckPlaybackFiles(platform::IWindow& mainWnd);
// MM_MCINOTIFY on the main window: end of a background playback.
void OnMciNotify(platform::IWindow& mainWnd, platform::WParam wParam, platform::LParam lParam);
// The Help (1004) and Record (1005) buttons.
void OnHelp(platform::IWindow& mainWnd);
void OnRecord(platform::IWindow& mainWnd);
