// The country list and the three button actions, with a recording launcher.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "setup/CountryList.h"
#include "setup/SetupForm.h"

#include "RecordingLauncher.h"

namespace setup {
namespace {

// One expected list entry: its zero-based position in kCountryItems, the exact item text, and the
// installer path that InstallerForItem must return for that position.
struct CountryRow {
    int index;
    const char* text;
    const char* installer;
};

// The country list as the product ships it: item text exactly as shown
// (trailing spaces included) and the installer each item starts.
const CountryRow kExpectedRows[] = {
    {0, "Argentina", "000/setup.exe"},
    {1, "Australia", "101/setup.exe"},
    {2, "Austria", "101/setup.exe"},
    {3, "Bahrain", "100/setup.exe"},
    {4, "Belgium", "100/setup.exe"},
    {5, "Brazil", "000/setup.exe"},
    {6, "Bulgaria", "101/setup.exe"},
    {7, "Canada", "000/setup.exe"},
    {8, "Chile ", "000/setup.exe"},
    {9, "China            ", "000/setup.exe"},
    {10, "Colombia", "000/setup.exe"},
    {11, "Croatia", "100/setup.exe"},
    {12, "Cyprus", "100/setup.exe"},
    {13, "Czech Republic", "100/setup.exe"},
    {14, "Denmark", "100/setup.exe"},
    {15, "Ecuador", "000/setup.exe"},
    {16, "Egypt", "000/setup.exe"},
    {17, "El Salvador", "000/setup.exe"},
    {18, "Finland", "100/setup.exe"},
    {19, "France", "100/setup.exe"},
    {20, "Germany", "101/setup.exe"},
    {21, "Greece ", "100/setup.exe"},
    {22, "Guam", "000/setup.exe"},
    {23, "Hong Kong", "000/setup.exe"},
    {24, "Hungary", "000/setup.exe"},
    {25, "Iceland ", "100/setup.exe"},
    {26, "India", "111/setup.exe"},
    {27, "Indonesia", "000/setup.exe"},
    {28, "Ireland", "100/setup.exe"},
    {29, "Israel", "100/setup.exe"},
    {30, "Italy", "100/setup.exe"},
    {31, "Japan ", "000/setup.exe"},
    {32, "Jordan", "000/setup.exe"},
    {33, "Kazakhstan", "000/setup.exe"},
    {34, "Korea", "000/setup.exe"},
    {35, "Kuwait ", "000/setup.exe"},
    {36, "Latvia", "100/setup.exe"},
    {37, "Lebanon", "100/setup.exe"},
    {38, "Luxembourg", "100/setup.exe"},
    {39, "Macao", "000/setup.exe"},
    {40, "Malaysia", "000/setup.exe"},
    {41, "Malta", "100/setup.exe"},
    {42, "Mexico", "000/setup.exe"},
    {43, "Morocco", "100/setup.exe"},
    {44, "Netherlands ", "100/setup.exe"},
    {45, "New Zealand", "111/setup.exe"},
    {46, "Nigeria", "100/setup.exe"},
    {47, "Norway", "100/setup.exe"},
    {48, "Oman", "000/setup.exe"},
    {49, "Pakistan", "000/setup.exe"},
    {50, "Peru", "000/setup.exe"},
    {51, "Philippines", "000/setup.exe"},
    {52, "Poland", "000/setup.exe"},
    {53, "Portugal", "100/setup.exe"},
    {54, "Romania", "100/setup.exe"},
    {55, "Russia", "000/setup.exe"},
    {56, "Saudi Arabia", "000/setup.exe"},
    {57, "Singapore", "000/setup.exe"},
    {58, "Slovakia", "110/setup.exe"},
    {59, "Slovenia", "100/setup.exe"},
    {60, "South Africa", "110/setup.exe"},
    {61, "Spain", "100/setup.exe"},
    {62, "Sweden", "100/setup.exe"},
    {63, "Switzerland", "100/setup.exe"},
    {64, "Taiwan", "000/setup.exe"},
    {65, "Thailand", "000/setup.exe"},
    {66, "Turkey", "100/setup.exe"},
    {67, "UAE", "000/setup.exe"},
    {68, "Ukraine", "000/setup.exe"},
    {69, "UK ", "100/setup.exe"},
    {70, "USA ", "000/setup.exe"},
    {71, "Yemen ", "000/setup.exe"},
};

TEST(CountryList, EveryItemHasItsTextAndInstaller)
{
    // The count is checked with ASSERT first, so a length mismatch stops the test before the loop
    // indexes kCountryItems past its end.
    ASSERT_EQ(std::size(kExpectedRows), kCountryItems.size());
    for (const CountryRow& row : kExpectedRows) {
        // Tags every failure inside this iteration with the row index, so a wrong entry is
        // reported by its position.
        SCOPED_TRACE(row.index);
        EXPECT_EQ(kCountryItems[static_cast<std::size_t>(row.index)].text, row.text);
        const auto installer = InstallerForItem(row.index);
        // An empty optional would mean a valid position has no installer; ASSERT keeps the
        // dereference on the next line from running on it.
        ASSERT_TRUE(installer.has_value());
        EXPECT_EQ(*installer, row.installer);
    }
}

// Tallies InstallerForItem over positions 0 to COUNTRY_COUNT - 1. A position with no installer is
// counted under the key "none", which then shows up as an extra map entry and fails the
// comparison.
TEST(CountryList, InstallersServeTheirNumberOfCountries)
{
    std::map<std::string, int> countries;
    for (int i = 0; i < static_cast<int>(COUNTRY_COUNT); ++i)
        ++countries[std::string(InstallerForItem(i).value_or("none"))];
    // The counts 35 + 29 + 4 + 2 + 2 add up to 72, the whole list, so no position may fall under
    // "none".
    const std::map<std::string, int> expected{
        {"000/setup.exe", 35}, {"100/setup.exe", 29}, {"101/setup.exe", 4},
        {"110/setup.exe", 2},  {"111/setup.exe", 2},
    };
    EXPECT_EQ(countries, expected);
}

// find_last_not_of gives the index of the last non-space character. An item is recorded only when
// that index is not the final character. Example: "China" followed by 12 spaces has size 17 and
// last = 4, giving 17 - 4 - 1 = 12. An empty text gives npos, npos + 1 wraps to 0, and 0 < 0 is
// false, so it is skipped.
TEST(CountryList, TenItemsEndInSpacesAndChinaInTwelve)
{
    std::map<std::string, std::size_t> trailing;
    for (const CountryItem& item : kCountryItems) {
        const std::string text(item.text);
        const auto last = text.find_last_not_of(' ');
        if (last + 1 < text.size())
            trailing[text.substr(0, last + 1)] = text.size() - last - 1;
    }
    const std::map<std::string, std::size_t> expected{
        {"Chile", 1}, {"China", 12}, {"Greece", 1}, {"Iceland", 1}, {"Japan", 1},
        {"Kuwait", 1}, {"Netherlands", 1}, {"UK", 1}, {"USA", 1}, {"Yemen", 1},
    };
    EXPECT_EQ(trailing, expected);
}

// Each case gets a fresh launcher and form, so exactly one recorded start is expected. The cases
// cover the first and last positions and at least one item for each of the installers 000, 101,
// 111 and 110.
TEST(SetupForm, InstallStartsTheInstallerOfTheSelectedItem)
{
    const struct {
        int item;
        const char* installer;
    } cases[] = {
        {0, "000/setup.exe"},   // Argentina, selected at start
        {1, "101/setup.exe"},   // Australia
        {26, "111/setup.exe"},  // India
        {58, "110/setup.exe"},  // Slovakia
        {71, "000/setup.exe"},  // Yemen, the last item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        RecordingLauncher launcher;
        SetupForm form(launcher);
        form.InstDriverClick(c.item);
        // Install must start exactly one program, the installer of that item, and must open no
        // document.
        EXPECT_EQ(launcher.programs, std::vector<std::string>{c.installer});
        EXPECT_TRUE(launcher.documents.empty());
    }
}

TEST(SetupForm, InstallWithoutASelectedItemStartsNothing)
{
    // -1 stands for no selection, 72 is one past the end, and INT_MIN and INT_MAX are the int
    // extremes. None of them may start anything or index the list.
    for (int item : {-1, 72, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(item);
        RecordingLauncher launcher;
        SetupForm form(launcher);
        form.InstDriverClick(item);
        EXPECT_TRUE(launcher.programs.empty());
        EXPECT_TRUE(launcher.documents.empty());
    }
}

// One form handles several clicks. Each click appends its own installer in click order, 20 then
// 45, and nothing is carried over from one click to the next.
TEST(SetupForm, InstallCanBeRepeated)
{
    RecordingLauncher launcher;
    SetupForm form(launcher);
    form.InstDriverClick(20);
    form.InstDriverClick(45);
    EXPECT_EQ(launcher.programs, (std::vector<std::string>{"101/setup.exe", "111/setup.exe"}));
}

// The manual goes through OpenDocument, not StartProgram, with a file name relative to the working
// directory.
TEST(SetupForm, ManualOpensThePdfWithTheDefaultViewer)
{
    RecordingLauncher launcher;
    SetupForm form(launcher);
    form.OpenMneuClick();
    EXPECT_EQ(launcher.documents, std::vector<std::string>{"User's_Manual.pdf"});
    EXPECT_TRUE(launcher.programs.empty());
}

// ExitCmdClick ends the process, so it runs inside EXPECT_EXIT, which requires exit status 1. The
// empty regex accepts any stderr output.
TEST(SetupFormDeathTest, ExitEndsTheProcessWithStatusOne)
{
    // The threadsafe style re-executes the test binary for the child process instead of forking
    // the current one as it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingLauncher launcher;
    SetupForm form(launcher);
    EXPECT_EXIT(form.ExitCmdClick(), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace setup
