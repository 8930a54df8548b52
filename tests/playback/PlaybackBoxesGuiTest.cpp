// The three playback boxes on the Qt platform: their controls by id, their
// states and fonts after initialisation, a few user actions, and a picture
// of each (written to the build tree's screenshots/).
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sndfile.h>

#include "ScratchDir.h"
#include "WaveFiles.h"
#include "core/CallState.h"
#include "playback/InfoDlg.h"
#include "playback/PlaybackTable.h"
#include "playback/RecordDlg.h"
#include "playback/Resources.h"
#include "playback/SelFileDlg.h"
#include "playback/WaveDevice.h"
#include "platform/sim/SimWaveBackend.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/QtWindow.h"

namespace {

namespace fs = std::filesystem;
using platform::qt::QtWindow;

using test_support::WriteWave;

// Pumps the Qt event loop in slices of at most 10 ms until `done` holds or `limitMs` of wall time
// has passed. It then asks `done` once more, so a condition met during the last slice still counts
// as success.
bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class PlaybackBoxesGuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetCallStateForTest();
        // Starts with the flag at 1, the value it takes after a background playback's end notice,
        // so no background tone counts as still playing.
        g_bPlaybackDone = 1;
        CWaveDevice::ResetForTest();
        // Real Qt widgets, simulated sound: the boxes open on screen while every wave command goes
        // to `wave`, whose open elements the tests can count.
        platform::Services s;
        s.ui = &ui;
        s.wave = &wave;
        platform::Install(s);
        // Creates wav/ inside the scratch directory. The recorder's Save and the file list both
        // work there.
        SetUpPlaybackDirectory();
    }
    void TearDown() override
    {
        // Uninstalls the services before `ui` and `wave` are destroyed with the fixture, so no
        // later code reaches them through the platform.
        platform::Install({});
    }

    // Builds the box, then runs it modally; `during` runs once it is shown
    // and must end the box.
    int Run(const platform::DialogTemplate& tmpl, platform::IWindowProc& proc, const std::function<void(QtWindow&)>& during)
    {
        auto window = ui.CreateDialogWindow(tmpl, proc, nullptr);
        // The cast holds because windows made by QtUi are QtWindows.
        auto* qw = static_cast<QtWindow*>(window.get());
        bool ran = false;
        // A zero-delay shot fires only once RunModal's loop is running, that is, after the box is
        // shown. `ran` proves it fired before the box ended.
        QTimer::singleShot(0, qw->Widget(), [&] {
            ran = true;
            during(*qw);
        });
        // A failed assertion inside `during` leaves the box open: end it.
        QTimer::singleShot(5000, qw->Widget(), [qw] { qw->EndDialog(-1); });
        // Blocks until EndDialog. The result is the box's end code, or -1 if the 5000 ms guard
        // ended it.
        const int result = ui.RunModal(*window);
        EXPECT_TRUE(ran);
        return result;
    }

    static void Screenshot(QtWindow& w, const char* name)
    {
        QDir().mkpath(KR_SCREENSHOT_DIR);
        // Renders the widget as it now stands, so the picture shows the states set just before the
        // call.
        const QPixmap picture = w.Widget()->grab();
        EXPECT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString(KR_SCREENSHOT_DIR) + "/" + name));
    }

    template <typename T>
    static T* Item(QtWindow& w, int id)
    {
        // qobject_cast gives null when the id has no control or the control is of another widget
        // class. EXPECT_NE only reports the id, so callers ASSERT_NE before they use the pointer.
        auto* item = qobject_cast<T*>(w.ItemWidget(id));
        EXPECT_NE(item, nullptr) << "control " << id;
        return item;
    }

    // Declared first, so the scratch directory is made before `ui` and `wave` and removed after
    // them.
    test_support::ScratchWorkingDirectory scratch{"kr_playback_gui"};
    platform::qt::QtUi ui;
    platform::sim::SimWaveBackend wave;

private:
};

TEST_F(PlaybackBoxesGuiTest, RecorderBox)
{
    CRecordDlg dlg;
    Run(RecordDialogTemplate(), dlg, [&](QtWindow& w) {
        EXPECT_EQ(w.Widget()->windowTitle(), "Recorder Box");
        struct Button {
            int id;
            const char* text;
            bool enabled;
        };
        // Before any take, only Record is enabled. The leading space in " Play" is part of the
        // expected text.
        for (const Button& b : {Button{IDC_REC_PLAY, " Play", false}, Button{IDC_REC_STOP, "Stop", false},
                                Button{IDC_REC_RECORD, "Record", true}, Button{IDC_REC_SAVE, "Save", false}}) {
            SCOPED_TRACE(b.id);
            auto* button = Item<QAbstractButton>(w, b.id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text().toStdString(), b.text);
            EXPECT_EQ(button->isEnabled(), b.enabled);
            EXPECT_EQ(w.GetItemFont(b.id), kHeadingFont);
        }
        auto* slider = Item<QSlider>(w, IDC_REC_SLIDER);
        ASSERT_NE(slider, nullptr);
        EXPECT_FALSE(slider->isEnabled());
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 100);
        auto* seconds = Item<QLineEdit>(w, IDC_REC_SECONDS);
        ASSERT_NE(seconds, nullptr);
        EXPECT_TRUE(seconds->isReadOnly());
        EXPECT_FALSE(seconds->isEnabled());
        // Masks off the vertical alignment bits, so only left or right is compared.
        EXPECT_EQ(seconds->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        auto* name = Item<QLineEdit>(w, IDC_REC_NAME);
        ASSERT_NE(name, nullptr);
        EXPECT_FALSE(name->isReadOnly());
        EXPECT_TRUE(name->isEnabled());
        EXPECT_EQ(name->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        name->setText("greeting");

        // Record through a real click: Stop becomes the only way on. The
        // 250 ms ticks run on the box's own timer.
        Item<QAbstractButton>(w, IDC_REC_RECORD)->click();
        EXPECT_FALSE(w.IsItemEnabled(IDC_REC_RECORD));
        EXPECT_TRUE(w.IsItemEnabled(IDC_REC_STOP));
        // Six 250 ms ticks give 6 × 250 = 1500 ms, shown as "1.5". The 10000 ms limit is wall
        // time, leaving slack on a slow machine.
        EXPECT_TRUE(RunUntil([&] { return seconds->text() == "1.5"; }, 10000));
        Item<QAbstractButton>(w, IDC_REC_STOP)->click();
        EXPECT_TRUE(w.IsItemEnabled(IDC_REC_PLAY));
        EXPECT_TRUE(w.IsItemEnabled(IDC_REC_SAVE));
        EXPECT_EQ(slider->value(), 100);
        Screenshot(w, "recorder-box.png");
        // IDCANCEL ends the box as Esc would, so `during` itself closes it before the 5000 ms
        // guard fires.
        w.Send(platform::WM_COMMAND, platform::IDCANCEL, 0);  // Esc
    });
    EXPECT_EQ(wave.OpenCount(), 0u);  // the buffer closed with the box
}

// Enter in the name field (no button focused) presses Stop while
// recording, and otherwise nothing: the box and the take stay.
TEST_F(PlaybackBoxesGuiTest, EnterInTheRecorderBoxNeverEndsIt)
{
    CRecordDlg dlg;
    const auto pressEnter = [](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    const int result = Run(RecordDialogTemplate(), dlg, [&](QtWindow& w) {
        auto* name = Item<QLineEdit>(w, IDC_REC_NAME);
        ASSERT_NE(name, nullptr);
        Item<QAbstractButton>(w, IDC_REC_RECORD)->click();
        // Keeps the recording's element so the test can check afterwards that stopping left it
        // open.
        const platform::WaveElement take = g_waveRecorder.m_wDeviceID;
        name->setFocus();
        name->setText("greeting");
        // Recording is running here, so this Enter acts as Stop.
        pressEnter(name);
        EXPECT_TRUE(w.Widget()->isVisible());
        EXPECT_TRUE(w.IsItemEnabled(IDC_REC_RECORD));  // stopped
        EXPECT_FALSE(w.IsItemEnabled(IDC_REC_STOP));
        EXPECT_TRUE(w.IsItemEnabled(IDC_REC_SAVE));
        EXPECT_EQ(name->text(), "greeting");
        // Stopping keeps the take's element open; Save below still needs it.
        EXPECT_TRUE(wave.IsOpen(take));

        pressEnter(name);  // stopped: nothing
        EXPECT_TRUE(w.Widget()->isVisible());
        EXPECT_EQ(name->text(), "greeting");

        Item<QAbstractButton>(w, IDC_REC_SAVE)->click();
        // The path is relative to the scratch directory and is built from the name field's text
        // plus .wav.
        EXPECT_TRUE(fs::exists("wav/greeting.wav"));
        w.Send(platform::WM_COMMAND, platform::IDCANCEL, 0);  // Esc
    });
    // IDCANCEL shows that the box ended through the Esc message, and neither Enter ended it.
    EXPECT_EQ(result, platform::IDCANCEL);
}

TEST_F(PlaybackBoxesGuiTest, SelectFileBox)
{
    // Three 100 ms files. The list should show them plus the clear entry as the fourth row.
    for (const char* name : {"alice.wav", "bob.wav", "carol.wav"}) WriteWave(std::string("wav/") + name, 100);
    CSelFileDlg dlg;
    const int result = Run(SelFileDialogTemplate(), dlg, [&](QtWindow& w) {
        EXPECT_EQ(w.Widget()->windowTitle(), "Select File Box");
        auto* list = Item<QListWidget>(w, IDC_FILE_LIST);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 4);
        EXPECT_EQ(list->item(0)->text(), "alice.wav");
        EXPECT_EQ(list->item(3)->text().toStdString(), kClearEntry);
        // The first row starts selected, so SELECT has something to pick without a click on the
        // list.
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(w.GetItemFont(IDC_FILE_LIST), kDialogFont);
        for (int id : {IDC_SEL_SELECT, IDC_SEL_DELETE}) {
            auto* button = Item<QAbstractButton>(w, id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(w.GetItemFont(id), kHeadingFont);
        }
        EXPECT_EQ(Item<QAbstractButton>(w, IDC_SEL_SELECT)->text(), "SELECT");
        EXPECT_EQ(Item<QAbstractButton>(w, IDC_SEL_DELETE)->text(), "DELETE");
        Screenshot(w, "select-file-box.png");

        list->setCurrentRow(1);
        // SELECT ends the box with IDOK and copies the current row's text into m_szName, here row
        // 1, "bob.wav".
        Item<QAbstractButton>(w, IDC_SEL_SELECT)->click();
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(dlg.m_szName, "bob.wav");
}

TEST_F(PlaybackBoxesGuiTest, InformationBox)
{
    CInfoDlg dlg;
    const int result = Run(InfoDialogTemplate(), dlg, [&](QtWindow& w) {
        EXPECT_EQ(w.Widget()->windowTitle(), "Information");
        struct Heading {
            int id;
            const char* text;
        };
        // The mode heading is one label with an embedded line break. "Record " and "Select " keep
        // their trailing spaces.
        for (const Heading& h : {Heading{IDC_INFO_MODE, "Mode Select :\nAuto :"}, Heading{IDC_INFO_VOIP, "VoIP Only :"},
                                 Heading{IDC_INFO_EDIT, "Edit Playbacks For Your Speed-Dial Accounts:"},
                                 Heading{IDC_INFO_RECORD, "Record "}, Heading{IDC_INFO_SELECT, "Select "}}) {
            SCOPED_TRACE(h.id);
            auto* label = Item<QLabel>(w, h.id);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdString(), h.text);
            EXPECT_EQ(w.GetItemFont(h.id), kHeadingFont);
        }
        auto* ok = Item<QAbstractButton>(w, IDC_INFO_OK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        EXPECT_EQ(w.GetItemFont(IDC_INFO_OK), kHeadingFont);
        Screenshot(w, "information-box.png");
        // OK ends the box with IDOK, checked after Run returns.
        ok->click();
    });
    EXPECT_EQ(result, platform::IDOK);
}

}  // namespace
