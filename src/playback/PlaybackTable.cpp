#include "playback/PlaybackTable.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "core/CallState.h"
#include "playback/InfoDlg.h"
#include "playback/RecordDlg.h"
#include "playback/Resources.h"
#include "playback/SelFileDlg.h"
#include "playback/WaveDevice.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/Ui.h"
#include "platform/Window.h"

namespace fs = std::filesystem;

namespace {

std::string g_playbackDir;

std::string RowPrefix(int k) { return std::to_string(k) + ".-->"; }

// The row whose prefix begins `line`, 0 for none. "1.-->" cannot begin a
// line of row 10 to 19: the point follows the first digit only in the former.
int RowOfLine(const std::string& line)
{
    for (int k = 1; k <= kPlaybackRows; ++k)
        if (line.starts_with(RowPrefix(k))) return k;
    return 0;
}

// Writes `data` to `path` whole or not at all: a new file beside it, flushed
// to disk, then renamed over the old one.
bool WriteFileAtomically(const std::string& path, const std::string& data)
{
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1Fu, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0Fu, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        if (n - i - 1 < more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

bool FitsPlaybackTable(const std::string& name)
{
    return name.find_first_of("\r\n") == std::string::npos && IsValidUtf8(name);
}

std::string PlaybackPath(const std::string& name) { return std::string(kPlaybackDir) + "/" + name; }

void SetUpPlaybackDirectory()
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    g_playbackDir = (cwd / kPlaybackDir).string();
    fs::create_directory(kPlaybackDir, ec);
}

const std::string& PlaybackDirectory() { return g_playbackDir; }

void ApplyStopRule()
{
    if (g_bPlaybackDone == 0) {
        g_wavePlayer.Stop();
        g_wavePlayer.Close();
    }
}

void LoadPlaybackTable(platform::IWindow& mainWnd)
{
    std::ifstream file(kSettingsFile, std::ios::binary);
    if (!file) return;
    std::string line;
    while (std::getline(file, line)) {
        // getline drops the LF; a CR before it belongs to a CR LF file. A
        // last line without a line break keeps all its characters.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const int k = RowOfLine(line);
        if (k == 0) continue;
        // A name the file cannot carry back (one ending in a CR) or that
        // names no file as shown (not UTF-8) is skipped like a bad line.
        std::string name = line.substr(RowPrefix(k).size());
        if (!FitsPlaybackTable(name)) continue;
        mainWnd.SetItemText(RowEditId(k), name);
        mainWnd.EnableItem(RowPlayId(k), true);
    }
}

void SavePlaybackTable(platform::IWindow& mainWnd)
{
    std::string data;
    for (int k = 1; k <= kPlaybackRows; ++k) {
        const std::string name = mainWnd.GetItemText(RowEditId(k));
        if (name.empty()) continue;
        // A line break in a name would end its line early and the rest would
        // read as further lines, even as another row's; a name that is not
        // UTF-8 would be dropped by the reader. Such a row is left out, so
        // that what is saved reloads as it was.
        if (!FitsPlaybackTable(name)) continue;
        data += RowPrefix(k) + name + "\n";
    }
    // A file that cannot be written is left as it was; nothing is reported.
    WriteFileAtomically(kSettingsFile, data);
}

void OnPlayRow(platform::IWindow& mainWnd, int k)
{
    ApplyStopRule();
    const std::string name = mainWnd.GetItemText(RowEditId(k));
    if (name.empty()) return;
    g_wavePlayer.Open(PlaybackPath(name));
    g_wavePlayer.Play(false, &mainWnd);
    g_wavePlayer.Close();
}

void OnSelectRow(platform::IWindow& mainWnd, int k)
{
    CSelFileDlg dlg;
    auto box = platform::Get().ui->CreateDialogWindow(SelFileDialogTemplate(), dlg, &mainWnd);
    mainWnd.EnableItem(RowPlayId(k), false);
    const int result = box ? platform::Get().ui->RunModal(*box) : platform::IDCANCEL;
    if (result == platform::IDOK) {
        mainWnd.SetItemText(RowEditId(k), dlg.m_szName);
        if (!dlg.m_szName.empty()) mainWnd.EnableItem(RowPlayId(k), true);
    }
    SavePlaybackTable(mainWnd);
    box.reset();
}

std::string GetPlaybackName(int n)
{
    if (!g_hMainWnd || n < 1 || n > kPlaybackRows) return {};
    return g_hMainWnd->GetItemText(RowEditId(n));
}

void CheckPlaybackFiles(platform::IWindow& mainWnd)
{
    for (int k = 1; k <= kPlaybackRows; ++k) {
        const std::string name = mainWnd.GetItemText(RowEditId(k));
        if (name.empty()) continue;
        std::error_code ec;
        if (!fs::exists(PlaybackPath(name), ec)) {
            mainWnd.EnableItem(RowPlayId(k), false);
            mainWnd.SetItemText(RowEditId(k), "");
        }
    }
}

void OnMciNotify(platform::IWindow&, platform::WParam, platform::LParam)
{
    // Every notice that reaches the main window ends the player's current
    // playback; its code and element are not examined.
    g_bPlaybackDone = 1;
    g_wavePlayer.Stop();
    g_wavePlayer.Close();
}

void OnHelp(platform::IWindow& mainWnd) { RunInfoBox(mainWnd); }

void OnRecord(platform::IWindow& mainWnd) { RunRecordBox(mainWnd); }
