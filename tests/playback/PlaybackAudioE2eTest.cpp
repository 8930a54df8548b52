// The playbacks end to end on the real sound system without a sound card
// (a clocked fake sink, a live test source as the microphone) and the Qt
// platform: waiting playback, the background end notice reaching the main
// window's thread, and the recorder box recording, saving and playing back.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "ScratchDir.h"
#include "WaveFiles.h"
#include "core/CallState.h"
#include "playback/PlaybackTable.h"
#include "playback/Resources.h"
#include "playback/WaveDevice.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/gst/GstWaveBackend.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/QtWindow.h"

namespace {

namespace fs = std::filesystem;
using platform::qt::QtWindow;

using test_support::WriteTone;

// The length in seconds is frames divided by the sample rate. A file that cannot be opened gives
// -1, which fails any check for a positive length.
double WaveSeconds(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return static_cast<double>(info.frames) / info.samplerate;
}

// Qt events are pumped in slices of up to 10 ms until done holds or limitMs has passed. done is
// then checked once more, so the effect of a last event still counts.
bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Only MM_MCINOTIFY is handled. Its flags and the handling thread are recorded before it is passed
// to OnMciNotify, so a test can check where the notice arrived.
class MainProc : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                 platform::LParam lParam, bool& handled) override
    {
        handled = msg == platform::MM_MCINOTIFY;
        if (handled) {
            flags.push_back(wParam);
            threads.push_back(std::this_thread::get_id());
            OnMciNotify(window, wParam, lParam);
        }
        return 0;
    }
    std::vector<platform::WParam> flags;
    std::vector<std::thread::id> threads;
};

class PlaybackAudioE2eTest : public testing::Test {
protected:
    static platform::gst::GstWaveConfig Config()
    {
        platform::gst::GstWaveConfig c;
        c.sink = "fakesink sync=true";
        c.source = "audiotestsrc is-live=true wave=sine";
        return c;
    }
    // Call state and wave devices are reset, and the Qt UI and the GStreamer back end are
    // installed. Main dialog 102 is then built with the playback rows, and g_hMainWnd is set
    // before SetUpPlaybackDirectory runs.
    void SetUp() override
    {
        ResetCallStateForTest();
        CWaveDevice::ResetForTest();
        g_wavePlayer = CWaveDevice{};
        g_waveRecorder = CWaveDevice{};
        platform::Services s;
        s.ui = &ui;
        s.wave = &wave;
        platform::Install(s);

        platform::DialogTemplate t;
        t.id = 102;
        t.title = "KR615";
        t.cx = 451;
        t.cy = 198;
        t.font = kDialogFont;
        AddPlaybackRows(t);
        m_main = ui.CreateDialogWindow(t, mainProc, nullptr);
        g_hMainWnd = m_main.get();
        SetUpPlaybackDirectory();
    }
    // Both devices are closed before the main window and the services go, so no device is left
    // open when they are removed.
    void TearDown() override
    {
        g_wavePlayer.Close();
        g_waveRecorder.Close();
        g_hMainWnd = nullptr;
        m_main.reset();
        platform::Install({});
    }
    platform::IWindow& Main() { return *m_main; }

    // Declared first, the scratch directory is built before the other members and removed after
    // them.
    test_support::ScratchWorkingDirectory scratch{"kr_playback_e2e"};
    platform::qt::QtUi ui;
    platform::gst::GstWaveBackend wave{Config()};
    MainProc mainProc;

private:
    std::unique_ptr<platform::IWindow> m_main;
};

// OnPlayRow on row 12 takes between 0.9 and 3 s for a 1000 ms tone, which shows the row playback
// waits for the end.
TEST_F(PlaybackAudioE2eTest, PlayButtonPlaysTheRowToItsEnd)
{
    WriteTone("wav/one.wav", 1000, 16000);
    Main().SetItemText(RowEditId(12), "one.wav");
    g_bPlaybackDone = 1;
    QElapsedTimer timer;
    timer.start();
    OnPlayRow(Main(), 12);
    EXPECT_GT(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 3000);
}

// The notice reaches MainProc on the test's own thread, through the Qt event loop pumped by
// RunUntil, and OnMciNotify sets g_bPlaybackDone from 0 to 1.
TEST_F(PlaybackAudioE2eTest, BackgroundToneEndNoticeReachesTheMainWindowThread)
{
    WriteTone("tone.wav", 400, 16000);
    g_bPlaybackDone = 0;
    ASSERT_EQ(g_wavePlayer.Open("tone.wav"), 0u);
    ASSERT_EQ(g_wavePlayer.Play(true, &Main()), 0u);
    ASSERT_TRUE(RunUntil([&] { return !mainProc.flags.empty(); }, 5000));
    EXPECT_EQ(mainProc.flags[0], platform::MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(mainProc.threads[0], std::this_thread::get_id());
    EXPECT_EQ(g_bPlaybackDone, 1);
}

// drive polls every 10 ms until a visible top-level "Recorder Box" exists. It clicks Record, and
// 1200 ms later Stop. It then writes "hello" into each editable line edit and clicks Save. The "
// Play" click is timed because it returns only when the playback ends. An Escape 300 ms later
// closes the box.
TEST_F(PlaybackAudioE2eTest, RecorderBoxRecordsSavesAndPlaysBack)
{
    g_bPlaybackDone = 1;
    double playedSeconds = 0;
    // Drives the box once it is up: record about 1.2 s, save, play back.
    std::function<void()> drive = [&] {
        QWidget* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Recorder Box") dialog = w;
        if (!dialog) {
            QTimer::singleShot(10, drive);
            return;
        }
        auto button = [dialog](const char* text) {
            for (auto* b : dialog->findChildren<QAbstractButton*>())
                if (b->text() == text) return b;
            return static_cast<QAbstractButton*>(nullptr);
        };
        button("Record")->click();
        QTimer::singleShot(1200, [&playedSeconds, dialog, button] {
            button("Stop")->click();
            for (auto* edit : dialog->findChildren<QLineEdit*>())
                if (!edit->isReadOnly()) edit->setText("hello");
            button("Save")->click();
            QElapsedTimer timer;
            timer.start();
            button(" Play")->click();
            playedSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
            QTimer::singleShot(300, [dialog] { QApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)); });
        });
    };
    QTimer::singleShot(0, drive);
    // Should the box not go away by itself, the test still ends.
    QTimer::singleShot(20000, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
    // OnRecord blocks in the box's modal run, so only the timers queued above act on it. It
    // returns once the box closes.
    OnRecord(Main());

    const double saved = WaveSeconds("wav/hello.wav");
    EXPECT_GT(saved, 0.9);
    EXPECT_LT(saved, 1.6);
    // The timed play should last about as long as wav/hello.wav, which shows that Play after Save
    // used the saved file.
    EXPECT_NEAR(playedSeconds, saved, 0.5);  // Play after Save played the saved file
}

}  // namespace
