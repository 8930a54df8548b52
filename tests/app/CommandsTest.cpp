// The main window's buttons reach their handlers: Help, Record, the rows'
// Play and Select; the monitor thread's keys reach call control.
#include <algorithm>
#include <string>
#include <vector>

#include "AppTestFixture.h"
#include "app/Resources.h"
#include "playback/PlaybackTable.h"
#include "platform/sim/SimWaveBackend.h"

using namespace platform;
using platform::sim::SimWindow;

namespace app_test {
namespace {

class CommandsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The simulated wave backend records each wave command in wave.log, where the Play test
        // reads them. It is unhooked in TearDown before the shared tear-down runs.
        sim.SetWave(&wave);
    }
    void TearDown() override
    {
        sim.SetWave(nullptr);
        AppTest::TearDown();
    }
    platform::sim::SimWaveBackend wave;
};

TEST_F(CommandsTest, ButtonsOpenTheirBoxes)
{
    struct Row {
        const char* name;
        int button;
        int box;
    };
    // Select is checked on rows 1, 10 and 20, the first, a middle and the last row. All three open
    // the same box, 136.
    const Row rows[] = {
        {"Help", IDC_HELP, 134},
        {"Record", IDC_RECORD, 135},
        {"Select of row 1", RowSelectId(1), 136},
        {"Select of row 10", RowSelectId(10), 136},
        {"Select of row 20", RowSelectId(20), 136},
    };
    const int code = RunMainWindow([&](SimWindow& w) {
        // Waiting past the first status poll ends hiding on paint, so the window stays up while
        // the buttons are clicked.
        sim.Advance(kStatusPollMs);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Comparing the number of modal runs before and after each click shows that the click
            // opened exactly one box. The last run must be that row's box, and the main window
            // must not end.
            const auto runs = sim.ui.ModalRuns().size();
            EXPECT_TRUE(w.Click(row.button));
            sim.RunPending();
            ASSERT_EQ(sim.ui.ModalRuns().size(), runs + 1);
            EXPECT_EQ(sim.ui.ModalRuns().back(), row.box);
            EXPECT_FALSE(w.Ended());
        }
    });
    EXPECT_EQ(code, 0);
}

TEST_F(CommandsTest, PlayOfARowPlaysThatRowsFile)
{
    const int code = RunMainWindow([&](SimWindow& w) {
        sim.Advance(kStatusPollMs);
        // Click fails while Play is disabled. The file name and the enabling are set directly, as
        // choosing a file for the row would leave them.
        EXPECT_FALSE(w.Click(RowPlayId(12))) << "Play starts disabled";
        w.SetItemText(RowEditId(12), "twelve.wav");
        w.EnableItem(RowPlayId(12), true);
        EXPECT_TRUE(w.Click(RowPlayId(12)));
        const bool opened = std::any_of(wave.log.begin(), wave.log.end(), [](const std::string& e) {
            // Comparing find's result with 0 makes this a prefix match. The file is opened under
            // the wav directory.
            return e.find("Open(wav/twelve.wav)") == 0;
        });
        EXPECT_TRUE(opened) << "wave commands: " << ::testing::PrintToString(wave.log);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(CommandsTest, PhoneKeysReachCallControlOnlyWithTheirTag)
{
    const int code = RunMainWindow([&](SimWindow& w) {
        sim.Advance(kStatusPollMs);
        g_bOffHook = 1;
        // With the handset lifted, a key whose tag is one off adds nothing. Only PHONE_KEY_TAG in
        // the first parameter puts the digit into g_szDialed.
        w.Send(WM_PHONE_KEY, PHONE_KEY_TAG - 1, '5');
        EXPECT_STREQ(g_szDialed, "");
        w.Send(WM_PHONE_KEY, PHONE_KEY_TAG, '5');
        EXPECT_STREQ(g_szDialed, "5");
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace app_test
