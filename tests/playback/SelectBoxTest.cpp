// The select file box and the row's Select button.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PlaybackFixture.h"
#include "playback/SelFileDlg.h"

namespace playback_test {
namespace {

// Exercises the file selection dialog opened by a row's Select button. The tests cover what it
// lists, how each way of ending it sets the row's name, the row's Play button and the settings
// file, and what Delete removes. SetUp writes three wave files out of order and one text file into
// wav/, so every test can see both the sorting and the .wav filter. OnSelect only installs the
// script for IDD_SELFILE; the dialog runs when a test calls OnSelectRow for a row, and the checks
// after that call see the row and the files as the dialog left them.
class SelectBoxTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        // Written b, a, c, so an unsorted listing would fail the order checks.
        for (const char* name : {"b.wav", "a.wav", "c.wav"}) WriteWave(std::string("wav/") + name, 100);
        // Not a wave file: it stays out of the list but stays on disk through every ending.
        WriteFile("wav/notes.txt", "not a wave");
    }
    std::vector<std::string> Items(const SimWindow& box) { return PlaybackFixture::Items(box, IDC_FILE_LIST); }
    void OnSelect(std::function<void(SimWindow&)> script)
    {
        sim.ui.SetModalScript(IDD_SELFILE, [script](SimWindow& box) {
            script(box);
            return platform::IDCANCEL;  // left open: closed by Esc
        });
    }
};

// Names ending in .wav are listed sorted, including a directory with that ending, and the clear
// entry comes last. The first entry is selected, and the row's Play stays disabled while the box
// is open.
TEST_F(SelectBoxTest, ListsTheWaveFilesThenTheClearEntry)
{
    fs::create_directory("wav/folder.wav");  // listed like a file
    std::vector<std::string> items;
    int sel = -2;
    OnSelect([&](SimWindow& box) {
        items = Items(box);
        sel = box.ListCurSel(IDC_FILE_LIST);
        EXPECT_EQ(box.GetItemFont(IDC_SEL_SELECT), kHeadingFont);
        EXPECT_EQ(box.GetItemFont(IDC_SEL_DELETE), kHeadingFont);
        EXPECT_EQ(box.GetItemFont(IDC_FILE_LIST), kDialogFont);
        EXPECT_FALSE(PlayEnabled(6));  // disabled while the box is open
    });
    // Play of row 6 is enabled before the box opens, so the check inside the box proves that the
    // box disabled it.
    main->EnableItem(RowPlayId(6), true);
    OnSelectRow(*main, 6);
    EXPECT_EQ(items, (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "folder.wav", kClearEntry}));
    EXPECT_EQ(sel, 0);
    // Pins the clear entry's length at 39 characters.
    EXPECT_EQ(std::string(kClearEntry).size(), 39u);
}

// Names the settings file cannot carry back, or that are not text, are not
// offered; names in any script are.
TEST_F(SelectBoxTest, OffersOnlyNamesTheTableCanCarry)
{
    // Each of these names is written to wav/; each must be left out of the list, and
    // FitsPlaybackTable must refuse each one.
    const std::vector<std::string> unfit = {"line\nbreak.wav", "\nfirst.wav", "cr\rinside.wav", "\r.wav",
                                            "latin1 \xe9t\xe9.wav", "overlong \xc0\xaf.wav",
                                            "surrogate \xed\xa0\x80.wav", "cut \xe2\x82.wav"};
    for (const auto& name : unfit) WriteWave("wav/" + name, 100);
    WriteWave("wav/\xc3\xa9t\xc3\xa9 \xe2\x98\x8e.wav", 100);  // "été ☎"
    std::vector<std::string> items;
    OnSelect([&](SimWindow& box) { items = Items(box); });
    OnSelectRow(*main, 1);
    EXPECT_EQ(items, (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "\xc3\xa9t\xc3\xa9 \xe2\x98\x8e.wav",
                                               kClearEntry}));
    for (const auto& name : unfit) EXPECT_FALSE(FitsPlaybackTable(name)) << name;

    // Whatever the box offers survives the settings file whole.
    const std::vector<std::string> offered(items.begin(), items.end() - 1);
    // Rows 1 onward get the offered names; the table is then saved and loaded into a new main
    // window, and each row must read back the same bytes.
    for (size_t i = 0; i < offered.size(); ++i) main->SetItemText(RowEditId(static_cast<int>(i) + 1), offered[i]);
    SavePlaybackTable(*main);
    // A fresh main window, so that the names come only from the settings file.
    NewMainWindow();
    LoadPlaybackTable(*main);
    for (size_t i = 0; i < offered.size(); ++i) EXPECT_EQ(RowName(static_cast<int>(i) + 1), offered[i]);
}

// With no wave files, only the clear entry is listed and nothing is selected. Select then picks
// nothing, so row 1 keeps old.wav.
TEST_F(SelectBoxTest, EmptyDirectoryListsOnlyTheClearEntryUnselected)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) fs::remove(std::string("wav/") + name);
    main->SetItemText(RowEditId(1), "old.wav");
    OnSelect([&](SimWindow& box) {
        EXPECT_EQ(Items(box), (std::vector<std::string>{kClearEntry}));
        EXPECT_EQ(box.ListCurSel(IDC_FILE_LIST), -1);
        EXPECT_TRUE(box.Click(IDC_SEL_SELECT));  // nothing to pick: the box stays open
        EXPECT_FALSE(box.Ended());
    });
    OnSelectRow(*main, 1);
    EXPECT_EQ(RowName(1), "old.wav");
}

// One way of ending the box and what must follow: the row's name, whether its Play is enabled, the
// whole text of the settings file, and the sorted names left in wav/.
struct SelectCase {
    const char* label;
    int pick;            // list index to select first; -1 = leave the selection
    int action;          // command sent to the box, 0 = close box
    std::string rowName;
    bool playEnabled;
    std::string settings;
    std::vector<std::string> filesLeft;
};

// Index 3 is the clear entry after a, b and c. Picking a file writes "4.-->name" for row 4 and
// enables Play, while the clear entry empties both. Esc, the close box and Delete keep the old
// name, but Play ends disabled, and only Delete on a file removes it.
TEST_F(SelectBoxTest, EndingsOfTheBox)
{
    const std::vector<std::string> all = {"a.wav", "b.wav", "c.wav", "notes.txt"};
    const std::vector<SelectCase> cases = {
        {"SELECT a file", 1, platform::IDOK, "b.wav", true, "4.-->b.wav\n", all},
        {"SELECT the first entry as it opens", -1, platform::IDOK, "a.wav", true, "4.-->a.wav\n", all},
        {"SELECT the clear entry", 3, platform::IDOK, "", false, "", all},
        {"Esc", 2, platform::IDCANCEL, "old.wav", false, "4.-->old.wav\n", all},
        {"close box", 2, 0, "old.wav", false, "4.-->old.wav\n", all},
        {"DELETE a file", 1, IDC_SEL_DELETE, "old.wav", false, "4.-->old.wav\n", {"a.wav", "c.wav", "notes.txt"}},
        {"DELETE on the clear entry", 3, IDC_SEL_DELETE, "old.wav", false, "4.-->old.wav\n", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Files deleted by an earlier case are written again, so every case starts from the same
        // four files.
        for (const auto& name : all)
            if (!fs::exists("wav/" + name)) WriteWave("wav/" + name, 100);
        // Row 4 starts as old.wav with Play enabled, so each case shows whether it kept, replaced
        // or cleared them.
        main->SetItemText(RowEditId(4), "old.wav");
        main->EnableItem(RowPlayId(4), true);
        OnSelect([&](SimWindow& box) {
            if (c.pick >= 0) {
                EXPECT_TRUE(box.SelectListItem(IDC_FILE_LIST, c.pick));
            }
            if (c.action == platform::IDCANCEL)
                box.PressEscape();
            else if (c.action == 0)
                box.PressCloseBox();
            else
                EXPECT_TRUE(box.Click(c.action));
        });
        OnSelectRow(*main, 4);
        EXPECT_EQ(RowName(4), c.rowName);
        EXPECT_EQ(PlayEnabled(4), c.playEnabled);
        EXPECT_EQ(ReadFile(kSettingsFile), c.settings);
        std::vector<std::string> left;
        // Sorted, because the order of std::filesystem directory iteration is unspecified.
        for (const auto& e : fs::directory_iterator("wav")) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.filesLeft);
    }
}

// A double-click, sent as LBN_DBLCLK, picks the selected entry as Select would; row 20 gets c.wav,
// and its settings line starts with "20.".
TEST_F(SelectBoxTest, DoubleClickPicksTheEntry)
{
    OnSelect([&](SimWindow& box) {
        box.SelectListItem(IDC_FILE_LIST, 2);
        box.Send(platform::WM_COMMAND, platform::MakeWParam(IDC_FILE_LIST, platform::LBN_DBLCLK), 0);
    });
    OnSelectRow(*main, 20);
    EXPECT_EQ(RowName(20), "c.wav");
    EXPECT_EQ(ReadFile(kSettingsFile), "20.-->c.wav\n");
}

// A deleted file empties every row naming it at the next poll.
TEST_F(SelectBoxTest, DeletedFileEmptiesItsRowsAtTheNextCheck)
{
    // Rows 2 and 7 name b.wav, and row 9 names a.wav.
    WriteFile(kSettingsFile, "2.-->b.wav\n7.-->b.wav\n9.-->a.wav\n");
    LoadPlaybackTable(*main);
    OnSelect([&](SimWindow& box) {
        box.SelectListItem(IDC_FILE_LIST, 1);  // b.wav
        box.Click(IDC_SEL_DELETE);
    });
    OnSelectRow(*main, 9);
    EXPECT_FALSE(fs::exists("wav/b.wav"));
    // Rows 2 and 7 lose b.wav; row 9 keeps a.wav, but its Play stays disabled after the box ended.
    CheckPlaybackFiles(*main);
    EXPECT_EQ(RowName(2), "");
    EXPECT_EQ(RowName(7), "");
    EXPECT_EQ(RowName(9), "a.wav");
    EXPECT_FALSE(PlayEnabled(9));
}

}  // namespace
}  // namespace playback_test
