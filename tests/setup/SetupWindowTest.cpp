// The launcher window on the offscreen platform, with a recording launcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "setup/qt/DesktopLauncher.h"
#include "setup/qt/SetupWindow.h"

#include "RecordingLauncher.h"

namespace setup {
namespace {

// Builds a SetupWindow over a RecordingLauncher. launcher is declared before window, so it is
// constructed before the window is built from it and destroyed after the window.
class SetupWindowTest : public testing::Test {
protected:
    // Looks a child widget up by object name and type. A missing widget records a non-fatal
    // failure naming it and returns null, so callers that dereference the result rely on it being
    // found.
    template <typename T>
    T* Find(const char* name)
    {
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Sends a real left mouse click through QTest, so the button's click handling runs as it would
    // for a user.
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

    RecordingLauncher launcher;
    SetupWindow window{launcher};
};

TEST_F(SetupWindowTest, ShowsCaptionMemoAndButtonTexts)
{
    EXPECT_EQ(window.windowTitle(), "Select Install Menu");
    // The memo text is compared exactly, including the trailing space before some of the line
    // breaks.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->toPlainText(),
              "For telephonic standard varies from nations or regions, \n"
              "the product is manufactured with various versions to be\n"
              "compatible to your region. Please select the country you\n"
              "live to install a correct driver for the device. If you have\n"
              "any questions about the product version, please contact \n"
              "your retailer for more information.");
    EXPECT_EQ(Find<QPushButton>("InstDriver")->text(), "Install");
    EXPECT_EQ(Find<QPushButton>("OpenMneu")->text(), "User's Manual");
    EXPECT_EQ(Find<QPushButton>("ExitCmd")->text(), "Exit");
}

TEST_F(SetupWindowTest, ComboBoxHoldsTheCountriesWithArgentinaSelected)
{
    // The combo is editable yet starts with all 72 items and index 0 current. Item texts keep
    // their trailing spaces, for example 12 after China and one after UK and Yemen.
    auto* combo = Find<QComboBox>("ComboBox1");
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->count(), 72);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), "Argentina");
    EXPECT_EQ(window.SelectedItem(), 0);
    EXPECT_EQ(combo->itemText(9), "China            ");
    EXPECT_EQ(combo->itemText(69), "UK ");
    EXPECT_EQ(combo->itemText(71), "Yemen ");
}

TEST_F(SetupWindowTest, ControlsSitAtTheirPixelPositionsWithTheirFonts)
{
    // Equal minimum and maximum sizes plus no maximize hint keep the window fixed at 387 by 286.
    EXPECT_EQ(window.size(), QSize(387, 286));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Each row gives a control's geometry relative to the window and its resolved font. QFontInfo
    // reports the family and pixel size that were actually matched, so these expectations depend
    // on the fonts installed on the machine.
    const struct {
        const char* name;
        QRect rect;
        const char* family;
        int pixels;
        bool bold;
        bool italic;
    } rows[] = {
        {"Memo1", {16, 16, 361, 97}, "Liberation Sans", 13, true, true},
        {"ComboBox1", {32, 120, 321, 31}, "DejaVu Sans", 16, true, false},
        {"InstDriver", {32, 160, 321, 33}, "Liberation Serif", 16, true, false},
        {"OpenMneu", {32, 200, 321, 33}, "Liberation Serif", 16, true, false},
        {"ExitCmd", {32, 240, 321, 33}, "Liberation Serif", 16, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = Find<QWidget>(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), row.rect);
        const QFontInfo info(widget->font());
        EXPECT_EQ(info.family(), row.family);
        EXPECT_EQ(info.pixelSize(), row.pixels);
        EXPECT_EQ(info.bold(), row.bold);
        EXPECT_EQ(info.italic(), row.italic);
    }
    // The memo is display-only: it is read-only and never takes keyboard focus.
    auto* memo = Find<QPlainTextEdit>("Memo1");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->focusPolicy(), Qt::NoFocus);
}

TEST_F(SetupWindowTest, InstallAtStartStartsTheFirstInstaller)
{
    // With no interaction the combo is still at index 0, Argentina, so Install starts the 000
    // installer.
    Click("InstDriver");
    EXPECT_EQ(launcher.programs, std::vector<std::string>{"000/setup.exe"});
    EXPECT_TRUE(launcher.documents.empty());
}

TEST_F(SetupWindowTest, InstallFollowsTheItemPickedByArrowKey)
{
    auto* combo = Find<QComboBox>("ComboBox1");
    // Down arrow moves the current index from 0 to 1, and Install follows the new selection.
    QTest::keyClick(combo, Qt::Key_Down);  // Australia
    ASSERT_EQ(window.SelectedItem(), 1);
    Click("InstDriver");
    EXPECT_EQ(launcher.programs, std::vector<std::string>{"101/setup.exe"});
}

TEST_F(SetupWindowTest, InstallAfterTypingIntoTheFieldStartsNothing)
{
    auto* combo = Find<QComboBox>("ComboBox1");
    // Typing a character into the editable field leaves no list item selected, so SelectedItem is
    // -1. The click then starts nothing, and the list keeps its 72 items.
    QTest::keyClicks(combo->lineEdit(), "x");
    EXPECT_EQ(window.SelectedItem(), -1);
    Click("InstDriver");
    EXPECT_TRUE(launcher.programs.empty());
    EXPECT_EQ(combo->count(), 72);

    // Picking an item from the list selects again.
    combo->setCurrentIndex(60);
    // After setCurrentIndex(60) the selection is valid again, so this click starts item 60's
    // installer.
    Click("InstDriver");
    EXPECT_EQ(launcher.programs, std::vector<std::string>{"110/setup.exe"});
}

TEST_F(SetupWindowTest, TypedTextConfirmedWithEnterAddsNoItem)
{
    auto* combo = Find<QComboBox>("ComboBox1");
    // By default, Return in an editable QComboBox inserts the typed text as a new item. The count
    // staying at 72 shows that no item is added, and the typed text leaves nothing selected.
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), "Atlantis");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo->count(), 72);
    EXPECT_EQ(window.SelectedItem(), -1);
}

TEST_F(SetupWindowTest, ManualOpensThePdf)
{
    Click("OpenMneu");
    EXPECT_EQ(launcher.documents, std::vector<std::string>{"User's_Manual.pdf"});
    EXPECT_TRUE(launcher.programs.empty());
}

TEST_F(SetupWindowTest, CloseBoxEndsTheEventLoopWithStatusZero)
{
    window.show();
    // The close is queued with a zero-length timer so it runs only once exec() has started the
    // event loop.
    QTimer::singleShot(0, &window, &QWidget::close);
    // Guard against a window that does not close: the loop ends with 99.
    QTimer guard;
    guard.setSingleShot(true);
    // Guard timer: if the window never closes, the loop exits with 99 after 10 s, so the test
    // fails instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    // Closing the window must not start an installer.
    EXPECT_TRUE(launcher.programs.empty());
}

using SetupWindowDeathTest = SetupWindowTest;

TEST_F(SetupWindowDeathTest, ExitEndsTheProcessWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    window.show();
    // Exit ends the process, so the click runs inside EXPECT_EXIT and must end it with status 1.
    // The window is shown first so the click reaches a visible button.
    EXPECT_EXIT(Click("ExitCmd"), testing::ExitedWithCode(1), "");
}

// The desktop launcher in a scratch working directory.
class DesktopLauncherTest : public testing::Test {
protected:
    // Makes a fresh temporary directory current, so the launcher's relative paths resolve inside
    // it. A fatal failure here stops the test before its body writes anything elsewhere.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    }
    // Restores the directory that was saved when the fixture was constructed; scratch is removed
    // afterwards by its own destructor.
    void TearDown() override { QDir::setCurrent(previous); }

    // Initialized when the fixture is constructed, before SetUp changes the working directory.
    QString previous = QDir::currentPath();
    QTemporaryDir scratch;
    DesktopLauncher launcher;
};

TEST_F(DesktopLauncherTest, StartsTheInstallerRelativeToTheWorkingDirectory)
{
    // Writes a shell script under the installer's relative path and starts it. started.txt, which
    // the script writes, is the only proof that it ran.
    ASSERT_TRUE(QDir().mkdir("000"));
    QFile installer("000/setup.exe");
    ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
    installer.write("#!/bin/sh\necho started > started.txt\n");
    installer.close();
    // Without the owner execute bit, the script could not be started as a program.
    installer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    launcher.StartProgram("000/setup.exe");
    // The installer runs as its own process; wait for its mark, at most 5 s.
    EXPECT_TRUE(QTest::qWaitFor([] { return QFile::exists("started.txt"); }, 5000));
}

TEST_F(DesktopLauncherTest, MissingInstallerAndManualAreIgnored)
{
    // A missing installer and a missing manual must open no top-level widget and must not create
    // the installer's directory.
    launcher.StartProgram("000/setup.exe");
    launcher.OpenDocument("User's_Manual.pdf");
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_FALSE(QFile::exists("000"));
}

}  // namespace
}  // namespace setup
