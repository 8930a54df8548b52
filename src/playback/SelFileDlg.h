// The select file box (dialog 136): lists the wave files of "wav" and lets
// the user pick one for a row, clear the row, or delete a file.
#pragma once

#include <string>
#include <vector>

#include "platform/Window.h"

// Sixteen hyphens, "<CLEAR>", sixteen hyphens.
inline constexpr const char* kClearEntry = "----------------<CLEAR>----------------";

// The entries of `directory` whose names end in ".wav" (any case), files and
// subdirectories alike, sorted; none when the directory is missing. Names
// that the playback table cannot carry (FitsPlaybackTable) are left out.
std::vector<std::string> ListWaveFiles(const std::string& directory);

class CSelFileDlg : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                 platform::LParam lParam, bool& handled) override;

    void OnInitDialog();
    void OnOK();
    void OnDelete();
    void OnCancel();

    // The chosen name when the box ended with SELECT; "" for the clear entry.
    std::string m_szName;

private:
    platform::IWindow* m_wnd = nullptr;
};
