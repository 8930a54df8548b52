// The playback table's settings file "wavefilesetup.ini": reader and writer.
//
// Input, one of two kinds:
// - any bytes: the settings file as found on disk. Load, save and load again
//   must give the same 20 names; after the reload a row's Play button is
//   enabled exactly when it has a name; a second save writes the same bytes
//   as the first.
// - "T" followed by up to 20 names separated by '|': the table as the select
//   box filled it. Save and load must give every name back, or an empty row
//   where a name cannot be kept in a line of the file; no other row changes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzCheck.h"
#include "core/CallState.h"
#include "platform/DialogTemplate.h"
#include "platform/Window.h"
#include "platform/sim/SimPlatform.h"
#include "playback/PlaybackTable.h"
#include "playback/Resources.h"

namespace {

namespace fs = std::filesystem;

class NullProc final : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow&, platform::MessageId, platform::WParam, platform::LParam,
                                 bool& handled) override
    {
        handled = false;
        return 0;
    }
};

fs::path g_scratch;

void RemoveScratch()
{
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(g_scratch, ec);
}

platform::DialogTemplate MainTemplate()
{
    platform::DialogTemplate t;
    t.id = 102;
    t.title = "KR615";
    t.font = kDialogFont;
    AddPlaybackRows(t);
    return t;
}

std::string ReadAll(const char* path)
{
    std::string data;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
        std::fclose(f);
    }
    return data;
}

void WriteAll(const char* path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct Table {
    std::string names[kPlaybackRows + 1];
    bool play[kPlaybackRows + 1] = {};
};

Table TableOf(const platform::IWindow& w)
{
    Table t;
    for (int k = 1; k <= kPlaybackRows; ++k) {
        t.names[k] = w.GetItemText(RowEditId(k));
        t.play[k] = w.IsItemEnabled(RowPlayId(k));
    }
    return t;
}

// A line of the file ends at LF, and a CR before it is part of the break.
bool Storable(const std::string& name) { return FitsPlaybackTable(name); }

std::string Printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

void FileRoundTrip(platform::sim::SimPlatform& sim, NullProc& proc, const std::string& file)
{
    WriteAll(kSettingsFile, file);
    auto first = sim.ui.CreateDialogWindow(MainTemplate(), proc, nullptr);
    LoadPlaybackTable(*first);
    const Table loaded = TableOf(*first);
    SavePlaybackTable(*first);
    const std::string saved = ReadAll(kSettingsFile);

    auto second = sim.ui.CreateDialogWindow(MainTemplate(), proc, nullptr);
    LoadPlaybackTable(*second);
    const Table reloaded = TableOf(*second);
    for (int k = 1; k <= kPlaybackRows; ++k) {
        FUZZ_CHECK(reloaded.names[k] == loaded.names[k], "row %d: loaded \"%s\", after save and reload \"%s\"", k,
                   Printable(loaded.names[k]).c_str(), Printable(reloaded.names[k]).c_str());
        FUZZ_CHECK(reloaded.play[k] == !reloaded.names[k].empty(), "row %d: Play %d with name \"%s\"", k,
                   reloaded.play[k], Printable(reloaded.names[k]).c_str());
    }
    SavePlaybackTable(*second);
    const std::string savedAgain = ReadAll(kSettingsFile);
    FUZZ_CHECK(savedAgain == saved, "second save differs: \"%s\" then \"%s\"", Printable(saved).c_str(),
               Printable(savedAgain).c_str());
}

void TableRoundTrip(platform::sim::SimPlatform& sim, NullProc& proc, const std::string& spec)
{
    std::error_code ec;
    fs::remove(kSettingsFile, ec);
    auto first = sim.ui.CreateDialogWindow(MainTemplate(), proc, nullptr);
    size_t start = 0;
    for (int k = 1; k <= kPlaybackRows && start <= spec.size(); ++k) {
        size_t end = spec.find('|', start);
        if (end == std::string::npos) end = spec.size();
        const std::string name = spec.substr(start, end - start);
        first->SetItemText(RowEditId(k), name);
        first->EnableItem(RowPlayId(k), !name.empty());
        start = end + 1;
    }
    const Table table = TableOf(*first);
    SavePlaybackTable(*first);

    auto second = sim.ui.CreateDialogWindow(MainTemplate(), proc, nullptr);
    LoadPlaybackTable(*second);
    const Table reloaded = TableOf(*second);
    for (int k = 1; k <= kPlaybackRows; ++k) {
        const std::string expect = Storable(table.names[k]) ? table.names[k] : std::string();
        FUZZ_CHECK(reloaded.names[k] == expect, "row %d: saved \"%s\", reloaded \"%s\"", k,
                   Printable(table.names[k]).c_str(), Printable(reloaded.names[k]).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where there is such a place: every save is flushed to disk.
    std::error_code ec;
    const std::string base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path(ec).string();
    std::string pattern = base + "/kr_fuzz_playback_XXXXXX";
    const char* dir = ::mkdtemp(pattern.data());
    if (!dir) std::abort();
    g_scratch = dir;
    fs::current_path(g_scratch);
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    platform::sim::SimPlatform sim;
    NullProc proc;
    if (input.starts_with('T'))
        TableRoundTrip(sim, proc, input.substr(1));
    else
        FileRoundTrip(sim, proc, input);
    return 0;
}
