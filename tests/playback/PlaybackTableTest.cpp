// The playback rows, the settings file and the player's use by the rows.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "PlaybackFixture.h"

namespace playback_test {
namespace {

using Rows = std::map<int, std::string>;  // row -> name; every listed row has Play enabled

struct SettingsCase {
    const char* label;
    std::string content;
    Rows rows;
};

class SettingsFileTest : public PlaybackFixture {
protected:
    void ExpectRows(const Rows& rows)
    {
        for (int k = 1; k <= kPlaybackRows; ++k) {
            SCOPED_TRACE("row " + std::to_string(k));
            auto it = rows.find(k);
            EXPECT_EQ(RowName(k), it == rows.end() ? "" : it->second);
            EXPECT_EQ(PlayEnabled(k), it != rows.end());
        }
    }
};

TEST_F(SettingsFileTest, LinesFillTheirRows)
{
    const std::vector<SettingsCase> cases = {
        {"rows 1 and 3", "1.-->first.wav\n3.-->second.wav\n", {{1, "first.wav"}, {3, "second.wav"}}},
        {"prefix alone", "7.-->\n", {{7, ""}}},
        {"ignored lines", "0.-->zero.wav\n21.-->a.wav\n99.-->b.wav\n\nx1.-->c.wav\n 1.-->d.wav\n1-->e.wav\n1.->f.wav\n", {}},
        {"later line wins", "2.-->old.wav\n5.-->five.wav\n2.-->new.wav\n", {{2, "new.wav"}, {5, "five.wav"}}},
        {"last line without line break keeps every character", "1.-->a.wav\n12.-->last.wav", {{1, "a.wav"}, {12, "last.wav"}}},
        {"CR LF lines", "1.-->a.wav\r\n12.-->b.wav\r\n20.-->c.wav", {{1, "a.wav"}, {12, "b.wav"}, {20, "c.wav"}}},
        {"spaces inside the name kept", "4.--> my name .wav\n", {{4, " my name .wav"}}},
        // Names that would not come back from a save, or are not text, are
        // skipped like bad lines.
        {"name ending in a CR", "1.-->a.wav\r\r\n2.-->b.wav\n", {{2, "b.wav"}}},
        {"name that is only a CR", "3.-->\r\r\n", {}},
        {"CR inside the name", "5.-->a\rb.wav\n", {}},
        {"not UTF-8", "6.-->\xe9t\xe9.wav\n7.-->\xc3\xa9t\xc3\xa9.wav\n", {{7, "\xc3\xa9t\xc3\xa9.wav"}}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NewMainWindow();
        WriteFile(kSettingsFile, c.content);
        LoadPlaybackTable(*main);
        ExpectRows(c.rows);
    }
}

// What the loader takes, the writer gives back whole: load, save and reload
// give the same table, whatever the file held.
TEST_F(SettingsFileTest, LoadSaveReloadKeepsTheTable)
{
    const std::vector<std::string> files = {
        "1.-->a.wav\r\r\n2.-->\r\n3.-->\r\r\n4.-->x\ry.wav\n",
        "5.-->\xff\xfe.wav\n6.-->ok.wav\r\n6.-->later.wav",
        "7.-->\n8.-->  \n20.-->\xe2\x98\x8e\n",
    };
    for (const auto& content : files) {
        SCOPED_TRACE(content);
        NewMainWindow();
        WriteFile(kSettingsFile, content);
        LoadPlaybackTable(*main);
        std::vector<std::string> first;
        for (int k = 1; k <= kPlaybackRows; ++k) first.push_back(RowName(k));
        SavePlaybackTable(*main);
        NewMainWindow();
        LoadPlaybackTable(*main);
        for (int k = 1; k <= kPlaybackRows; ++k) EXPECT_EQ(RowName(k), first[static_cast<size_t>(k - 1)]) << "row " << k;
    }
}

// Rows 10 to 20 begin with the digits of rows 1 and 2: each prefix still
// fills only its own row.
TEST_F(SettingsFileTest, EachPrefixSelectsOnlyItsRow)
{
    for (int k = 1; k <= kPlaybackRows; ++k) {
        SCOPED_TRACE("line of row " + std::to_string(k));
        NewMainWindow();
        WriteFile(kSettingsFile, std::to_string(k) + ".-->name" + std::to_string(k) + ".wav\n");
        LoadPlaybackTable(*main);
        ExpectRows({{k, "name" + std::to_string(k) + ".wav"}});
        EXPECT_EQ(GetPlaybackName(k), "name" + std::to_string(k) + ".wav");
    }
}

TEST_F(SettingsFileTest, MissingFileLeavesTheTableEmpty)
{
    LoadPlaybackTable(*main);
    ExpectRows({});
}

TEST_F(SettingsFileTest, SaveWritesNamedRowsInOrder)
{
    main->SetItemText(RowEditId(15), "fifteen.wav");
    main->SetItemText(RowEditId(1), "one.wav");
    main->SetItemText(RowEditId(9), "nine.wav");
    SavePlaybackTable(*main);
    EXPECT_EQ(ReadFile(kSettingsFile), "1.-->one.wav\n9.-->nine.wav\n15.-->fifteen.wav\n");
    EXPECT_FALSE(fs::exists(std::string(kSettingsFile) + ".new"));
}

// Names of any length the edit box holds come back whole, in both columns.
TEST_F(SettingsFileTest, LongNamesSurviveSaveAndReload)
{
    for (size_t length : {1u, 248u, 249u, 250u, 255u, 400u, 5000u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string left(length, 'l');
        const std::string right(length, 'r');
        main->SetItemText(RowEditId(3), left);
        main->SetItemText(RowEditId(17), right);
        SavePlaybackTable(*main);

        NewMainWindow();
        LoadPlaybackTable(*main);
        ExpectRows({{3, left}, {17, right}});
    }
}

// A name with a line break cannot be kept in one line: written, its rest
// would read as further lines, even as another row's. Such a row is left
// out of the file, and every other row comes back as it was.
TEST_F(SettingsFileTest, NamesTheFileCannotHoldAreLeftOut)
{
    const struct {
        const char* label;
        std::string name;
    } cases[] = {
        {"line break with another row's line after it", "x.wav\n2.-->evil.wav"},
        {"line break at the end", "x.wav\n"},
        {"CR at the end", "x.wav\r"},
        {"CR LF inside", "x\r\n5.-->y.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NewMainWindow();
        main->SetItemText(RowEditId(2), "two.wav");
        main->SetItemText(RowEditId(3), c.name);
        SavePlaybackTable(*main);
        EXPECT_EQ(ReadFile(kSettingsFile), "2.-->two.wav\n");

        NewMainWindow();
        LoadPlaybackTable(*main);
        ExpectRows({{2, "two.wav"}});
    }
}

// What the reader takes, the writer writes back the same.
TEST_F(SettingsFileTest, LoadSaveAndReloadGiveTheSameTable)
{
    const SettingsCase cases[] = {
        {"several CRs before the LF: that row is refused", "1.-->a.wav\r\r\n2.-->b.wav\r\n", {{2, "b.wav"}}},
        {"last line ends in CR", "6.-->c.wav\r", {{6, "c.wav"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NewMainWindow();
        WriteFile(kSettingsFile, c.content);
        LoadPlaybackTable(*main);
        ExpectRows(c.rows);
        SavePlaybackTable(*main);

        NewMainWindow();
        LoadPlaybackTable(*main);
        ExpectRows(c.rows);
    }
}

// The old file stays whole when the new one cannot be written.
TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFile)
{
    WriteFile(kSettingsFile, "2.-->kept.wav\n");
    fs::create_directory(std::string(kSettingsFile) + ".new");  // the new file cannot be created
    main->SetItemText(RowEditId(4), "other.wav");
    SavePlaybackTable(*main);
    EXPECT_EQ(ReadFile(kSettingsFile), "2.-->kept.wav\n");
}

TEST_F(SettingsFileTest, SaveReplacesTheFileByRename)
{
    WriteFile(kSettingsFile, "2.-->old.wav\n");
    std::ifstream holder(kSettingsFile);  // a reader of the old file keeps seeing it whole
    main->SetItemText(RowEditId(2), "new.wav");
    SavePlaybackTable(*main);
    EXPECT_EQ(ReadFile(kSettingsFile), "2.-->new.wav\n");
    std::string old;
    std::getline(holder, old);
    EXPECT_EQ(old, "2.-->old.wav");
}

// A process killed at any moment of a save (SIGKILL, as a power loss ends
// it) leaves the old file or the new one, never a mix or a cut.
TEST_F(SettingsFileTest, KilledWhileSavingLeavesTheOldOrTheNewFile)
{
    // Two tables of 20 long names (about 100 KB each), so that writing one
    // takes long enough to be caught in the middle.
    auto fill = [&](platform::IWindow& window, char c) {
        for (int k = 1; k <= kPlaybackRows; ++k)
            window.SetItemText(RowEditId(k), std::to_string(k) + std::string(5000, c) + ".wav");
    };
    NoticeProc procA{false}, procB{false};
    auto a = sim.ui.CreateDialogWindow(MainTemplate(), procA, nullptr);
    auto b = sim.ui.CreateDialogWindow(MainTemplate(), procB, nullptr);
    fill(*a, 'a');
    fill(*b, 'b');
    SavePlaybackTable(*a);
    const std::string tableA = ReadFile(kSettingsFile);
    SavePlaybackTable(*b);
    const std::string tableB = ReadFile(kSettingsFile);
    ASSERT_NE(tableA, tableB);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int kills = 0, seenA = 0, seenB = 0;
    for (int round = 0; round < 100; ++round) {
        SavePlaybackTable(round % 2 ? *a : *b);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two tables in turn until killed.
            for (;;) {
                SavePlaybackTable(*a);
                SavePlaybackTable(*b);
            }
        }
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

        const std::string now = ReadFile(kSettingsFile);
        ASSERT_TRUE(now == tableA || now == tableB)
            << "round " << round << ": " << now.size() << " bytes, neither table";
        (now == tableA ? seenA : seenB) += 1;

        // The next start reads the file whole, and saves again over what the
        // killed save left beside it.
        NewMainWindow();
        LoadPlaybackTable(*main);
        EXPECT_EQ(RowName(20), now == tableA ? a->GetItemText(RowEditId(20)) : b->GetItemText(RowEditId(20)));
    }
    EXPECT_EQ(kills, 100);
    // The kills fell at different moments: both tables were left behind.
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}

class PlayRowTest : public PlaybackFixture {};

TEST_F(PlayRowTest, PlaysTheRowsFileWaitingAfterTheStopRule)
{
    WriteWave("wav/hello.wav", 1500);
    WriteFile(kSettingsFile, "3.-->hello.wav\n");
    LoadPlaybackTable(*main);
    const uint64_t before = sim.NowMs();

    OnPlayRow(*main, 3);

    // The first stop rule meets a player that never opened anything: both
    // commands fail and leave the class-wide closed flag set, harmlessly.
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Stop(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID", "Open(wav/hello.wav)=1",
                                                  "Play(1,wait)", "Close(1)"}));
    EXPECT_EQ(sim.NowMs() - before, 1500u);
    EXPECT_EQ(CWaveDevice::s_bClosed, 0);
    EXPECT_EQ(wave.OpenCount(), 0u);
    EXPECT_EQ(sim.ui.PendingCount(), 0u);
}

TEST_F(PlayRowTest, RowWithOnlyThePrefixPlaysNothing)
{
    WriteFile(kSettingsFile, "5.-->\n");
    LoadPlaybackTable(*main);
    ASSERT_TRUE(PlayEnabled(5));
    OnPlayRow(*main, 5);
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Stop(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(0)=WAVE_ERR_INVALID_DEVICE_ID"}));
}

TEST_F(PlayRowTest, MissingFilePlaysNothingAndReportsNothing)
{
    WriteFile(kSettingsFile, "1.-->gone.wav\n");
    LoadPlaybackTable(*main);
    const uint64_t before = sim.NowMs();
    OnPlayRow(*main, 1);
    EXPECT_EQ(sim.NowMs(), before);
    EXPECT_TRUE(sim.ui.MessageBoxes().empty());
    EXPECT_EQ(wave.OpenCount(), 0u);
}

// Call control's background tone is stopped and closed before the row plays;
// its aborted notice comes after and finds the player closed.
TEST_F(PlayRowTest, PlayWhileTheBackgroundTonePlays)
{
    WriteWave("tone.wav", 10000);
    WriteWave("wav/row.wav", 800);
    main->SetItemText(RowEditId(2), "row.wav");
    main->EnableItem(RowPlayId(2), true);

    g_bPlaybackDone = 0;
    ASSERT_EQ(g_wavePlayer.Open("tone.wav"), 0u);
    ASSERT_EQ(g_wavePlayer.Play(true, main), 0u);
    const platform::WaveElement tone = g_wavePlayer.m_wDeviceID;
    ASSERT_TRUE(wave.IsPlaying(tone));
    wave.log.clear();

    OnPlayRow(*main, 2);
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Stop(1)", "Close(1)", "Open(wav/row.wav)=2", "Play(2,wait)",
                                                  "Close(2)"}));
    EXPECT_EQ(sim.ui.PendingCount(), 1u);
    EXPECT_EQ(g_bPlaybackDone, 0);

    wave.log.clear();
    sim.RunPending();
    ASSERT_EQ(mainProc.notices.size(), 1u);
    EXPECT_EQ(mainProc.notices[0], std::make_pair(platform::MCI_NOTIFY_ABORTED, static_cast<platform::LParam>(tone)));
    EXPECT_EQ(g_bPlaybackDone, 1);
    // Stop fails on the closed element (the failure step closes once more),
    // then Close fails too.
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Stop(2)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(2)=WAVE_ERR_INVALID_DEVICE_ID",
                                                  "Close(2)=WAVE_ERR_INVALID_DEVICE_ID"}));
    EXPECT_EQ(CWaveDevice::s_bClosed, 1);

    // Once a background playback has ended, Play no longer stops the player.
    wave.log.clear();
    OnPlayRow(*main, 2);
    EXPECT_EQ(wave.log, (std::vector<std::string>{"Open(wav/row.wav)=3", "Play(3,wait)", "Close(3)"}));
}

TEST_F(PlayRowTest, BackgroundPlaybackEndNoticeClosesThePlayer)
{
    WriteWave("tone.wav", 2000);
    g_bPlaybackDone = 0;
    g_wavePlayer.Open("tone.wav");
    g_wavePlayer.Play(true, main);
    sim.Advance(1999);
    EXPECT_TRUE(mainProc.notices.empty());
    sim.Advance(1);  // the notice comes by itself and is handled at once
    ASSERT_EQ(mainProc.notices.size(), 1u);
    EXPECT_EQ(mainProc.notices[0].first, platform::MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(g_bPlaybackDone, 1);
    EXPECT_EQ(wave.OpenCount(), 0u);
}

TEST_F(PlayRowTest, RowsEmptiedWithinOnePollWhenTheirFileGoes)
{
    WriteWave("wav/a.wav", 100);
    WriteWave("wav/b.wav", 100);
    WriteFile(kSettingsFile, "1.-->a.wav\n2.-->b.wav\n11.-->b.wav\n");
    LoadPlaybackTable(*main);
    CheckPlaybackFiles(*main);
    EXPECT_EQ(RowName(2), "b.wav");

    fs::remove("wav/b.wav");
    CheckPlaybackFiles(*main);
    EXPECT_EQ(RowName(1), "a.wav");
    EXPECT_TRUE(PlayEnabled(1));
    for (int k : {2, 11}) {
        EXPECT_EQ(RowName(k), "");
        EXPECT_FALSE(PlayEnabled(k));
        EXPECT_EQ(GetPlaybackName(k), "");
    }
    // The settings file keeps the line until the next save.
    EXPECT_EQ(ReadFile(kSettingsFile), "1.-->a.wav\n2.-->b.wav\n11.-->b.wav\n");
}

TEST_F(PlayRowTest, GetPlaybackNameOutsideTheTableIsEmpty)
{
    main->SetItemText(RowEditId(1), "a.wav");
    main->SetItemText(RowEditId(20), "t.wav");
    EXPECT_EQ(GetPlaybackName(1), "a.wav");
    EXPECT_EQ(GetPlaybackName(20), "t.wav");
    EXPECT_EQ(GetPlaybackName(0), "");
    EXPECT_EQ(GetPlaybackName(21), "");
    g_hMainWnd = nullptr;
    EXPECT_EQ(GetPlaybackName(1), "");
}

TEST_F(PlayRowTest, PlaybackDirectoryIsCreatedAndAbsolute)
{
    EXPECT_TRUE(fs::is_directory("wav"));
    EXPECT_EQ(PlaybackDirectory(), (fs::current_path() / "wav").string());
    WriteWave("wav/keep.wav", 10);
    SetUpPlaybackDirectory();  // an existing directory stays as it is
    EXPECT_TRUE(fs::exists("wav/keep.wav"));
}

TEST_F(PlayRowTest, RowLayoutInDialogUnits)
{
    const auto t = MainTemplate();
    struct Expect {
        int k, editX, y, playX, selectX;
    };
    for (const Expect& e : {Expect{1, 22, 9, 144, 179}, Expect{10, 22, 144, 144, 179}, Expect{11, 246, 9, 368, 403},
                            Expect{20, 246, 144, 368, 403}}) {
        SCOPED_TRACE(e.k);
        const auto* edit = t.Find(RowEditId(e.k));
        const auto* play = t.Find(RowPlayId(e.k));
        const auto* select = t.Find(RowSelectId(e.k));
        ASSERT_TRUE(edit && play && select);
        EXPECT_EQ(edit->x, e.editX);
        EXPECT_EQ(edit->y, e.y);
        EXPECT_EQ(edit->cx, 117);
        EXPECT_EQ(play->x, e.playX);
        EXPECT_EQ(play->text, "Play");
        EXPECT_FALSE(play->enabled);
        EXPECT_EQ(select->x, e.selectX);
        EXPECT_EQ(select->text, "Select");
        EXPECT_TRUE(select->enabled);
    }
}

}  // namespace
}  // namespace playback_test
