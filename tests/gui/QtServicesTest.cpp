// The Qt platform's other services: icons, tray, menus, message boxes, the
// single-instance lock, settings, processes, UUIDs.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

#include "platform/Messages.h"
#include "platform/qt/QtIcons.h"
#include "platform/qt/QtSystem.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/QtWindow.h"

namespace platform::qt {
namespace {

// Tallies of fully opaque pixels in each colour band; Count fills them and the icon test compares
// them against thresholds.
struct PixelCounts {
    int magenta = 0, white = 0, yellow = 0, red = 0, dark = 0;
};

// Visits every pixel and classifies each one by its RGB values. The bands are tried in order, so a
// pixel counts in at most one of them; for example (255, 20, 255) is counted as magenta and is
// never tested as white. Pixels that fit no band are ignored.
PixelCounts Count(const QImage& img)
{
    PixelCounts c;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // Pixels with alpha below 250 are skipped, so partly transparent edge pixels do not
            // land in any band.
            if (p.alpha() < 250) continue;
            const int r = p.red(), g = p.green(), b = p.blue();
            if (r > 230 && g < 40 && b > 230) ++c.magenta;
            else if (r > 235 && g > 235 && b > 235) ++c.white;
            else if (r > 230 && g > 190 && b < 40) ++c.yellow;
            else if (r > 180 && g < 40 && b < 40) ++c.red;
            else if (r < 60 && g < 60 && b < 60) ++c.dark;
        }
    return c;
}

// Each icon id from 128 to 133 must give a kIconSize square with magenta and white areas. Only 129
// has a large red area, and every other id has a large dark one. Only 130 to 133 have yellow. Ids
// 127 and 134 yield null images, and IconFor(0) yields a null icon.
TEST(IconTest, IconsShowTheirStatesAndTheCallFramesGrow)
{
    struct Row {
        int id;
        bool redSquare, yellowSymbols;
    };
    // Each row is an id, whether a red square is expected, and whether yellow symbols are
    // expected.
    const std::vector<Row> rows = {{128, false, false}, {129, true, false}, {130, false, true},
                                   {131, false, true},  {132, false, true}, {133, false, true}};
    int lastMagenta = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const QImage img = IconImage(r.id);
        ASSERT_EQ(img.size(), QSize(kIconSize, kIconSize));
        const PixelCounts c = Count(img);
        EXPECT_GT(c.magenta, 20);
        EXPECT_GT(c.white, 40);
        EXPECT_EQ(c.red > 500, r.redSquare);
        EXPECT_EQ(c.dark > 500, !r.redSquare);
        EXPECT_EQ(c.yellow > 40, r.yellowSymbols);
        // From 131 on, each image must hold more magenta than the row before it. So 131 is
        // compared with 130, 132 with 131, and 133 with 132.
        if (r.id > 130) {
            EXPECT_GT(c.magenta, lastMagenta);
        }
        lastMagenta = c.magenta;
        EXPECT_FALSE(IconFor(r.id).isNull());
    }
    EXPECT_TRUE(IconImage(127).isNull());
    EXPECT_TRUE(IconImage(134).isNull());
    EXPECT_TRUE(IconFor(0).isNull());
}

// Logs each message id with its lParam and marks it handled, so no default handling runs for any
// message.
class NullProc : public IWindowProc {
public:
    std::vector<std::pair<MessageId, LParam>> log;
    LResult WindowProc(IWindow&, MessageId msg, WParam, LParam lParam, bool& handled) override
    {
        log.emplace_back(msg, lParam);
        handled = true;
        return 0;
    }
};

// A minimal 50 by 30 template with a title and a font but no controls, used only to create owner
// windows.
DialogTemplate Tiny()
{
    DialogTemplate t;
    t.title = "Owner";
    t.cx = 50;
    t.cy = 30;
    t.font = {"Arial", 10, false};
    return t;
}

TEST(TrayTest, ClicksReachTheOwnerAsTheCallbackMessage)
{
    QtUi ui;
    NullProc proc;
    auto owner = ui.CreateDialogWindow(Tiny(), proc, nullptr);
    // Any message id works as the tray callback; clicks must reach the owner under exactly this
    // id.
    constexpr MessageId kTrayNotify = 0x1409;
    // TrayIcon reports 0 while no tray icon has been added.
    EXPECT_EQ(ui.TrayIcon(), 0);
    // The 80-character tooltip is longer than the tray keeps; the check below expects it cut to 63
    // characters.
    ui.TrayAdd(*owner, 129, std::string(80, 't'), kTrayNotify);
    ASSERT_NE(ui.Tray(), nullptr);
    EXPECT_EQ(ui.TrayIcon(), 129);
    EXPECT_EQ(ui.Tray()->toolTip().size(), 63);
    ui.TrayModify(128);
    EXPECT_EQ(ui.TrayIcon(), 128);

    // The signals are emitted directly. Trigger must arrive as WM_LBUTTONDOWN and Context as
    // WM_RBUTTONDOWN in lParam, while MiddleClick yields no message at all.
    emit ui.Tray()->activated(QSystemTrayIcon::Trigger);
    emit ui.Tray()->activated(QSystemTrayIcon::Context);
    emit ui.Tray()->activated(QSystemTrayIcon::MiddleClick);
    // Lets any queued delivery of the clicks run before the log is compared.
    QCoreApplication::processEvents();
    const std::vector<std::pair<MessageId, LParam>> expected = {
        {WM_INITDIALOG, 0}, {kTrayNotify, WM_LBUTTONDOWN}, {kTrayNotify, WM_RBUTTONDOWN}};
    EXPECT_EQ(proc.log, expected);

    // Removing the icon resets both the icon id and the tray object.
    ui.TrayDelete();
    EXPECT_EQ(ui.TrayIcon(), 0);
    EXPECT_EQ(ui.Tray(), nullptr);
}

TEST(MenuTest, ChosenCommandArrivesAsWmCommand)
{
    QtUi ui;
    NullProc proc;
    auto owner = ui.CreateDialogWindow(Tiny(), proc, nullptr);
    const MenuTemplate menu{127, {{"Exit", 32773}}};
    // TrackPopupMenu blocks until the popup closes, so the choice is made from this zero-delay
    // timer. It runs inside the menu's own event loop, where the popup is the active popup widget.
    QTimer::singleShot(0, [] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(popup->actions().size(), 1);
        EXPECT_EQ(popup->actions().front()->text(), "Exit");
        popup->setActiveAction(popup->actions().front());
        // Return on the active action chooses "Exit" and closes the popup, which lets
        // TrackPopupMenu return.
        QTest::keyClick(popup, Qt::Key_Return);
    });
    ui.TrackPopupMenu(menu, {200, 200}, *owner);
    QCoreApplication::processEvents();
    // The first entry is WM_INITDIALOG from creating the owner; the second must be the chosen
    // command.
    ASSERT_EQ(proc.log.size(), 2u);
    EXPECT_EQ(proc.log[1].first, WM_COMMAND);
}

TEST(MessageBoxTest, CaptionDefaultsToTheApplicationTitle)
{
    QtUi ui;
    struct Row {
        std::string caption, expected;
    };
    // An empty caption must fall back to the application title, while a non-empty caption is used
    // unchanged.
    for (const auto& r : std::vector<Row>{{"", "KR615"}, {"Error", "Error"}}) {
        QString seenTitle, seenText;
        int buttons = 0;
        // MessageBox is modal and blocks, so this timer inspects the box from inside its loop. It
        // then clicks Ok to end it. The locals captured by reference stay alive because MessageBox
        // returns only after that click.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenTitle = box->windowTitle();
            seenText = box->text();
            buttons = static_cast<int>(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
        ui.MessageBox(nullptr, "File name cloud not include\n / \\", r.caption);
        EXPECT_EQ(seenTitle.toStdString(), r.expected);
        EXPECT_EQ(seenText, "File name cloud not include\n / \\");
        EXPECT_EQ(buttons, 1);
    }
}

// The key carries the process id, so parallel test processes use different lock files.
TEST(SingleInstanceTest, SecondClaimFailsWhileTheFirstHoldsAndAfterACrashSucceeds)
{
    const std::string key = "kr-test-" + std::to_string(::getpid());
    {
        QtUi first, second;
        EXPECT_TRUE(first.ClaimSingleInstance(key));
        // Claiming again from the object that already holds the key succeeds.
        EXPECT_TRUE(first.ClaimSingleInstance(key));  // the holder may ask again
        // A second QtUi in the same process is refused for the held key. A different key is
        // independent and can be claimed.
        EXPECT_FALSE(second.ClaimSingleInstance(key));
        EXPECT_TRUE(second.ClaimSingleInstance(key + "-other"));
    }
    // Another process holds the lock, then dies without cleaning up.
    int ready[2];
    // The pipe lets the child report whether it took the lock. Without it, the parent could try to
    // claim before the child had locked the file.
    ASSERT_EQ(::pipe(ready), 0);
    // The child locks the same file that QtUi uses for this key, so its raw flock competes with
    // ClaimSingleInstance.
    const std::string path = QtUi::LockPathFor(key);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes an exclusive non-blocking flock, writes 'y' on success or 'n' otherwise,
        // then pauses so it holds the lock until it is killed.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    // Blocks until the child has written its one-byte report.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    {
        QtUi ui;
        EXPECT_FALSE(ui.ClaimSingleInstance(key));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After SIGKILL and waitpid, the kernel has released the dead child's flock. The claim must
    // then succeed even though the lock file is still on disk.
    QtUi ui;
    EXPECT_TRUE(ui.ClaimSingleInstance(key));
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(path.c_str());
}

TEST(SingleInstanceTest, KeysBecomeSafeFileNames)
{
    // Slashes and spaces become underscores, dots stay, and ".lock" is appended. So "../RiZU
    // Veror/x" gives ".._RiZU_Veror_x.lock". If a slash were kept, rfind would cut the name
    // shorter and the check would fail.
    const std::string path = QtUi::LockPathFor("../RiZU Veror/x");
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(name, ".._RiZU_Veror_x.lock");
}

// Each test has a store of its own: ctest runs the cases as parallel
// processes, which would otherwise share one settings file.
class SettingsTest : public testing::Test {
protected:
    // Switches QStandardPaths to its test locations for the whole test; TearDown switches it back.
    void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
    void TearDown() override
    {
        // Deletes the file behind this test's store, so no values carry over into a later run.
        QFile::remove(QSettings("KrTest", m_app).fileName());
        QStandardPaths::setTestModeEnabled(false);
    }
    // Uses the running test's name as the application name, which gives every test case a distinct
    // store file.
    const QString m_app = QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SettingsTest, ReadsValuesOfNestedGroups)
{
    {
        // The QSettings object is scoped so that its destructor writes the value out before
        // QtSettings reads the store.
        QSettings s("KrTest", m_app);
        // A slash-separated key becomes nested groups; QtSettings reads it back as a group path
        // plus a final key name.
        s.setValue("Software/Skype/Phone/SkypePath", "/opt/skype sim/skypesim");
    }
    QtSettings settings("KrTest", m_app.toStdString());
    EXPECT_EQ(settings.ReadString("Software/Skype/Phone", "SkypePath"), std::optional<std::string>("/opt/skype sim/skypesim"));
    // A missing key and a wrong group both yield nullopt rather than an empty string.
    EXPECT_EQ(settings.ReadString("Software/Skype/Phone", "Missing"), std::nullopt);
    EXPECT_EQ(settings.ReadString("Software/Other", "SkypePath"), std::nullopt);
}

TEST_F(SettingsTest, EnsureGroupCreatesTheStoreAndKeepsValues)
{
    const QString file = QSettings("KrTest", m_app).fileName();
    // Removing the file first makes EnsureGroup start with no store at all.
    QFile::remove(file);
    QtSettings settings("KrTest", m_app.toStdString());
    settings.EnsureGroup("Software/Skype/Phone");
    EXPECT_TRUE(QFile::exists(file));
    {
        QSettings s("KrTest", m_app);
        s.setValue("Software/Skype/Phone/SkypePath", "p");
    }
    // A second EnsureGroup on a group that already exists must keep the value written in between.
    settings.EnsureGroup("Software/Skype/Phone");
    EXPECT_EQ(settings.ReadString("Software/Skype/Phone", "SkypePath"), std::optional<std::string>("p"));
}

TEST(ProcessTest, ProgramPathIsNeverGivenToAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath("marker");
    QtProcess process;
    // The whole string must be treated as one program path. No file has that name, so the start
    // fails, and the missing marker shows no shell ever ran the touch command.
    EXPECT_FALSE(process.StartDetached(("/bin/true; touch " + marker).toStdString(), true));
    // An empty path and a path to a file that does not exist are both refused.
    EXPECT_FALSE(process.StartDetached("", false));
    EXPECT_FALSE(process.StartDetached(dir.filePath("missing").toStdString(), false));
    EXPECT_TRUE(process.StartDetached("/bin/true", true));
    EXPECT_FALSE(QFile::exists(marker));
}

// Each UUID must be 36 characters long, with hyphens at 8, 13, 18 and 23 and lower-case hex digits
// everywhere else. Three calls must give three distinct strings.
TEST(UuidTest, FreshLowerCaseUuidsWithoutBraces)
{
    QtUuid uuid;
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const std::string s = uuid.NewUuidString();
        ASSERT_EQ(s.size(), 36u) << s;
        for (size_t k = 0; k < s.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) EXPECT_EQ(s[k], '-') << s;
            else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(s[k])) || (s[k] >= 'a' && s[k] <= 'f')) << s;
        }
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace platform::qt
