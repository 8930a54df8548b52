// A main window with the 20 playback rows in a fresh working directory, on
// the simulated platform (virtual time) and the simulated sound system.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "ScratchDir.h"
#include "WaveFiles.h"
#include "core/CallState.h"
#include "playback/PlaybackTable.h"
#include "playback/Resources.h"
#include "playback/WaveDevice.h"
#include "platform/sim/SimWaveBackend.h"
#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"

namespace playback_test {

namespace fs = std::filesystem;
using platform::sim::SimWindow;

// Records the end notices a window receives; as the main window, hands them
// on to the playback table.
class NoticeProc : public platform::IWindowProc {
public:
    explicit NoticeProc(bool mainWindow) : m_main(mainWindow) {}
    platform::LResult WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                 platform::LParam lParam, bool& handled) override
    {
        // Only end notices are handled; every other message stays unhandled and gets default
        // processing.
        handled = msg == platform::MM_MCINOTIFY;
        if (handled) {
            // Keeps the notice kind (wParam) and the wave element it concerns (lParam), in arrival
            // order.
            notices.emplace_back(wParam, lParam);
            // Only the main window hands notices on to the playback table. Extra windows record
            // notices without acting on them.
            if (m_main) OnMciNotify(window, wParam, lParam);
        }
        return 0;
    }
    std::vector<std::pair<platform::WParam, platform::LParam>> notices;

private:
    bool m_main;
};

inline platform::DialogTemplate MainTemplate()
{
    platform::DialogTemplate t;
    t.id = 102;
    t.title = "KR615";
    t.font = kDialogFont;
    // Adds the edit, Play and Select controls of all playback rows to the template.
    AddPlaybackRows(t);
    return t;
}

using test_support::WriteWave;

inline uint32_t WaveLengthMs(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    // Integer arithmetic: 24000 frames at 16000 Hz gives 1500 ms, and fractions of a millisecond
    // are cut off. An unreadable file gives 0.
    return static_cast<uint32_t>(info.frames * 1000 / info.samplerate);
}

inline std::string ReadFile(const std::string& path)
{
    std::string data;
    // A missing file yields an empty string, the same as an empty file.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
        std::fclose(f);
    }
    return data;
}

inline void WriteFile(const std::string& path, const std::string& data)
{
    // Binary mode writes CR and LF bytes exactly as given; the CR cases in the settings tests
    // depend on this.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

class PlaybackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCallStateForTest();
        CWaveDevice::ResetForTest();
        // Fresh devices for player and recorder, so no element or closed state carries over from
        // an earlier test.
        g_wavePlayer = CWaveDevice{};
        g_waveRecorder = CWaveDevice{};
        sim.SetWave(&wave);
        // Playback ends reach windows through the simulated platform's timers, so they arrive only
        // as virtual time is advanced.
        wave.DriveWithTimers(sim.ui);
        NewMainWindow();
        SetUpPlaybackDirectory();
    }

    void TearDown() override
    {
        // Cleared before the window is destroyed, so GetPlaybackName returns "" instead of reading
        // a destroyed window.
        g_hMainWnd = nullptr;
        m_mainWindow.reset();
    }

    // A fresh main window with all rows empty, as at program start.
    void NewMainWindow()
    {
        // Assigning the new window destroys the previous one, and g_hMainWnd is pointed at the new
        // window right after.
        m_mainWindow = sim.ui.CreateDialogWindow(MainTemplate(), mainProc, nullptr);
        main = static_cast<SimWindow*>(m_mainWindow.get());
        g_hMainWnd = main;
    }

    std::string RowName(int k) const { return main->GetItemText(RowEditId(k)); }
    bool PlayEnabled(int k) const { return main->IsItemEnabled(RowPlayId(k)); }
    std::vector<std::string> Items(const SimWindow& w, int id) const { return w.Control(id)->items; }

    // Member order: the sound system goes before the platform it uses.
    test_support::ScratchWorkingDirectory scratch{"kr_playback"};
    platform::sim::SimPlatform sim;
    platform::sim::SimWaveBackend wave;
    // True, so end notices reach the playback table as they do for the program's main window.
    NoticeProc mainProc{true};
    SimWindow* main = nullptr;

private:
    // Owns the window that `main` only points to.
    std::unique_ptr<platform::IWindow> m_mainWindow;
};

}  // namespace playback_test
