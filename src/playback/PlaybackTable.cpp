// Placeholder until the playback table lands: every row is empty.
#include "playback/PlaybackTable.h"

namespace {
std::string g_playbackDir;
}

void SetUpPlaybackDirectory() {}
const std::string& PlaybackDirectory() { return g_playbackDir; }
void LoadPlaybackTable(platform::IWindow&) {}
void SavePlaybackTable(platform::IWindow&) {}
void OnPlayRow(platform::IWindow&, int) {}
void OnSelectRow(platform::IWindow&, int) {}
std::string GetPlaybackName(int) { return {}; }
void CheckPlaybackFiles(platform::IWindow&) {}
void OnMciNotify(platform::IWindow&, platform::WParam, platform::LParam) {}
void OnHelp(platform::IWindow&) {}
void OnRecord(platform::IWindow&) {}
