/*
 * Lets the user pick a wave file from the playback directory for a row, clear the row, or delete a
 * file. OnInitDialog fills the list with the sorted .wav names that fit the playback table and
 * then appends the clear entry. OnOK stores the picked name in m_szName, empty for the clear
 * entry, and ends the box with IDOK. OnDelete removes the selected file and then ends the box like
 * Cancel.
 */
#include "playback/SelFileDlg.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "playback/PlaybackTable.h"
#include "playback/Resources.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

bool EndsWithWav(const std::string& name)
{
    // Each character of the name is lowered before it is compared with ".wav", so the match
    // ignores case and "A.WAV" is listed.
    constexpr std::string_view kExt = ".wav";
    if (name.size() < kExt.size()) return false;
    return std::equal(kExt.begin(), kExt.end(), name.end() - static_cast<std::ptrdiff_t>(kExt.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::vector<std::string> ListWaveFiles(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return names;
    // A failed step ends the listing with the names found so far instead of throwing.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (EndsWithWav(name) && FitsPlaybackTable(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

platform::LResult CSelFileDlg::WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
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
        case platform::IDOK: OnOK(); return 0;
        case IDC_SEL_DELETE: OnDelete(); return 0;
        case platform::IDCANCEL: OnCancel(); return 0;
        case IDC_FILE_LIST:
            // A double click picks the entry, as a list of choices should.
            if (platform::HiWord(wParam) == platform::LBN_DBLCLK) OnOK();
            return 0;
        default: break;
        }
        break;
    case platform::WM_CLOSE:
        OnCancel();
        return 0;
    default:
        break;
    }
    handled = false;
    return 0;
}

void CSelFileDlg::OnInitDialog()
{
    for (const auto& name : ListWaveFiles(PlaybackDirectory())) m_wnd->ListAdd(IDC_FILE_LIST, name);
    // The first file is preselected before the clear entry is added, so an empty directory leaves
    // nothing selected and the list holds only the clear entry.
    if (m_wnd->ListCount(IDC_FILE_LIST) > 0) m_wnd->ListSetCurSel(IDC_FILE_LIST, 0);
    m_wnd->ListAdd(IDC_FILE_LIST, kClearEntry);
    m_wnd->SetItemFont(IDC_SEL_SELECT, kHeadingFont);
    m_wnd->SetItemFont(IDC_SEL_DELETE, kHeadingFont);
}

void CSelFileDlg::OnOK()
{
    const int sel = m_wnd->ListCurSel(IDC_FILE_LIST);
    // Nothing selected (an empty directory, the clear entry not clicked):
    // nothing to pick, the box stays open.
    if (sel < 0) return;
    m_szName = m_wnd->ListText(IDC_FILE_LIST, sel);
    if (m_szName == kClearEntry) m_szName.clear();
    m_wnd->EndDialog(platform::IDOK);
}

void CSelFileDlg::OnDelete()
{
    const int sel = m_wnd->ListCurSel(IDC_FILE_LIST);
    if (sel >= 0) {
        const std::string name = m_wnd->ListText(IDC_FILE_LIST, sel);
        if (name != kClearEntry && !name.empty()) {
            // Files only: a subdirectory listed like a file stays.
            const fs::path path = fs::path("wav") / name;
            std::error_code ec;
            // Because is_directory is given the symlink status, a directory is left in place,
            // while a symlink to a directory is removed as a link.
            if (!fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
        }
    }
    OnCancel();
}

void CSelFileDlg::OnCancel() { m_wnd->EndDialog(platform::IDCANCEL); }
