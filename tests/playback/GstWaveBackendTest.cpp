// The GStreamer sound system without a sound card: a clocked fake sink plays
// in real time, a live test source stands in for the microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include <sndfile.h>

#include "WaveFiles.h"
#include "platform/Clock.h"
#include "platform/gst/GstWaveBackend.h"
#include "platform/sim/SimClock.h"

namespace {

namespace fs = std::filesystem;
using platform::WaveElement;
using platform::gst::GstWaveBackend;
using platform::gst::GstWaveConfig;
using Clock = std::chrono::steady_clock;

// A fakesink with sync=true plays at the pipeline clock's pace instead of as fast as it can, so
// playback lengths can be measured. The live sine source records in real time and gives a signal
// that is not silence.
GstWaveConfig TestConfig()
{
    GstWaveConfig c;
    c.sink = "fakesink sync=true";
    c.source = "audiotestsrc is-live=true wave=sine freq=440";
    return c;
}

using test_support::WriteTone;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Collects notices from the sound system's threads.
struct NoticeBox {
    // The callback runs on the backend's threads, so each notice is appended under the mutex and
    // every waiter is woken. The lambda captures this, so the box must outlive every command given
    // this receiver.
    platform::WaveNotify Receiver()
    {
        return [this](platform::WParam flags, WaveElement element) {
            std::lock_guard lock(mutex);
            notices.emplace_back(flags, element);
            cv.notify_all();
        };
    }
    // The predicate counts notices that arrived before the wait started, and it ignores spurious
    // wakes. The call returns false if fewer than count notices have arrived by the timeout.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return notices.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<platform::WParam, WaveElement>> notices;
};

// The backend is built from TestConfig before SetUp runs. SetUp then makes a folder named from the
// process id and asserts that the back end is available, so every test stops early when the needed
// GStreamer elements are missing.
class GstWaveBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("kr_gst_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        ASSERT_TRUE(backend.Available());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    GstWaveBackend backend{TestConfig()};

private:
    fs::path m_dir;
};

// A waiting Play of a 1000 ms tone blocks for about its length, and the window from 0.9 to 3 s
// leaves room for pipeline start-up. The second Close fails with INVALID_DEVICE_ID because the
// first one already released the element.
TEST_F(GstWaveBackendTest, WaitingPlaybackTakesTheLengthOfTheFile)
{
    WriteTone(Path("one.wav"), 1000);
    WaveElement id = 0;
    ASSERT_EQ(backend.Open(Path("one.wav"), id), 0u);
    const auto start = Clock::now();
    EXPECT_EQ(backend.Play(id, 0, true, nullptr), 0u);
    const double took = SecondsSince(start);
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(backend.Close(id), 0u);
    EXPECT_EQ(backend.Close(id), platform::WAVE_ERR_INVALID_DEVICE_ID);
}

// Play returns within 0.4 s, yet the end notice of the 500 ms tone comes only after 0.4 s. Exactly
// one notice, SUCCESSFUL with the element's own id, arrives, and Close adds none.
TEST_F(GstWaveBackendTest, BackgroundPlaybackSendsItsEndNotice)
{
    WriteTone(Path("half.wav"), 500);
    WaveElement id = 0;
    ASSERT_EQ(backend.Open(Path("half.wav"), id), 0u);
    NoticeBox box;
    const auto start = Clock::now();
    ASSERT_EQ(backend.Play(id, 0, false, box.Receiver()), 0u);
    EXPECT_LT(SecondsSince(start), 0.4);  // returned at once
    ASSERT_TRUE(box.WaitFor(1, std::chrono::seconds(5)));
    EXPECT_GT(SecondsSince(start), 0.4);
    EXPECT_EQ(box.notices[0], std::make_pair(platform::MCI_NOTIFY_SUCCESSFUL, id));
    backend.Close(id);
    EXPECT_EQ(box.notices.size(), 1u);
}

// Stopping a background playback gives two notices on separate receivers: the playback's own
// receiver gets ABORTED, and the receiver passed to Stop gets SUCCESSFUL.
TEST_F(GstWaveBackendTest, StoppedBackgroundPlaybackSendsAnAbortedNotice)
{
    WriteTone(Path("long.wav"), 5000);
    WaveElement id = 0;
    ASSERT_EQ(backend.Open(Path("long.wav"), id), 0u);
    NoticeBox box;
    ASSERT_EQ(backend.Play(id, 0, false, box.Receiver()), 0u);
    NoticeBox stopBox;
    EXPECT_EQ(backend.Stop(id, stopBox.Receiver()), 0u);
    ASSERT_TRUE(box.WaitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(box.notices[0].first, platform::MCI_NOTIFY_ABORTED);
    ASSERT_TRUE(stopBox.WaitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(stopBox.notices[0].first, platform::MCI_NOTIFY_SUCCESSFUL);
    backend.Close(id);
}

// Open with an empty name gives an empty buffer. Delete on it sends the first notice, and the 2000
// ms Record sends the second. The saved file must be a mono WAV of 2.0 s within 0.05 s, and its
// peak above 1000 shows the test tone was captured. Playing it back takes at least 1.8 s.
TEST_F(GstWaveBackendTest, RecordingSavesAValidWaveFileThatPlaysBack)
{
    WaveElement id = 0;
    ASSERT_EQ(backend.Open("", id), 0u);
    NoticeBox box;
    ASSERT_EQ(backend.Delete(id, 0, box.Receiver()), 0u);
    ASSERT_TRUE(box.WaitFor(1, std::chrono::seconds(5)));
    const auto start = Clock::now();
    ASSERT_EQ(backend.Record(id, 0, 2000, box.Receiver()), 0u);
    ASSERT_TRUE(box.WaitFor(2, std::chrono::seconds(10)));
    EXPECT_EQ(box.notices[1].first, platform::MCI_NOTIFY_SUCCESSFUL);
    EXPECT_GT(SecondsSince(start), 1.5);  // a live source records in real time
    ASSERT_EQ(backend.Save(id, Path("rec.wav")), 0u);
    ASSERT_EQ(backend.Close(id), 0u);

    SF_INFO info{};
    SNDFILE* f = sf_open(Path("rec.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // sf_read_short counts items, not frames. With the one channel checked below, the two are
    // equal.
    std::vector<short> samples(static_cast<size_t>(info.frames));
    sf_read_short(f, samples.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_NEAR(static_cast<double>(info.frames) / info.samplerate, 2.0, 0.05);
    short peak = 0;
    for (short s : samples) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    EXPECT_GT(peak, 1000);  // the test tone, not silence

    WaveElement again = 0;
    ASSERT_EQ(backend.Open(Path("rec.wav"), again), 0u);
    const auto playStart = Clock::now();
    EXPECT_EQ(backend.Play(again, 0, true, nullptr), 0u);
    EXPECT_GT(SecondsSince(playStart), 1.8);
    backend.Close(again);
}

// Stopping 700 ms into a 5000 ms recording sends ABORTED. The saved file of 0.3 to 2 s shows that
// Stop keeps the audio recorded so far instead of discarding it.
TEST_F(GstWaveBackendTest, StopKeepsWhatWasRecorded)
{
    WaveElement id = 0;
    ASSERT_EQ(backend.Open("", id), 0u);
    NoticeBox box;
    ASSERT_EQ(backend.Record(id, 0, 5000, box.Receiver()), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(backend.Stop(id, nullptr), 0u);
    ASSERT_TRUE(box.WaitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(box.notices[0].first, platform::MCI_NOTIFY_ABORTED);
    ASSERT_EQ(backend.Save(id, Path("part.wav")), 0u);
    SF_INFO info{};
    SNDFILE* f = sf_open(Path("part.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    const double seconds = static_cast<double>(info.frames) / info.samplerate;
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 2.0);
}

// The id starts at 7 so the test can show that failed opens leave it untouched. A missing file
// gives FILE_NOT_FOUND, while a directory or a text file gives INVALID_FILE. Element 0 is refused
// by both Play and Stop.
TEST_F(GstWaveBackendTest, OpenRefusesWhatIsNotAWaveFile)
{
    WaveElement id = 7;
    EXPECT_EQ(backend.Open(Path("none.wav"), id), platform::WAVE_ERR_FILE_NOT_FOUND);
    fs::create_directory(Path("dir.wav"));
    EXPECT_EQ(backend.Open(Path("dir.wav"), id), platform::WAVE_ERR_INVALID_FILE);
    {
        std::FILE* f = std::fopen(Path("text.wav").c_str(), "w");
        std::fputs("not a wave file", f);
        std::fclose(f);
    }
    EXPECT_EQ(backend.Open(Path("text.wav"), id), platform::WAVE_ERR_INVALID_FILE);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(backend.Play(0, 0, true, nullptr), platform::WAVE_ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(backend.Stop(0, nullptr), platform::WAVE_ERR_INVALID_DEVICE_ID);
}

// An empty buffer plays without error, and a background play of it still sends SUCCESSFUL.
TEST_F(GstWaveBackendTest, EmptyBufferPlaysNothingAndEndsAtOnce)
{
    WaveElement id = 0;
    ASSERT_EQ(backend.Open("", id), 0u);
    EXPECT_EQ(backend.Play(id, 0, true, nullptr), 0u);
    NoticeBox box;
    EXPECT_EQ(backend.Play(id, 0, false, box.Receiver()), 0u);
    ASSERT_TRUE(box.WaitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(box.notices[0].first, platform::MCI_NOTIFY_SUCCESSFUL);
}

// An index equal to the number of names is one past the last one, so it is out of range even when
// the list is empty and both indices are 0.
TEST_F(GstWaveBackendTest, DeviceListAndOutOfRangeDevice)
{
    const auto names = backend.OutputDeviceNames();
    WaveElement id = 0;
    ASSERT_EQ(backend.Open("", id), 0u);
    EXPECT_EQ(backend.SetDevice(id, static_cast<int>(names.size()), static_cast<int>(names.size())),
              platform::WAVE_ERR_OUTOFRANGE);
}

// Without a sound server the device monitor cannot start; the look-ups of
// the status poll must not probe for one every time.
class NoSoundServer : public ::testing::Test {
protected:
    // PULSE_SERVER points at a socket that does not exist, and the simulated clock is installed so
    // the backend's retry timing follows Advance. TearDown undoes both in reverse order.
    void SetUp() override
    {
        ::setenv("PULSE_SERVER", "unix:/nonexistent/kr615-no-server", 1);
        platform::SetClock(&clock);
    }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        ::unsetenv("PULSE_SERVER");
    }
    void Advance(uint64_t ms) { clock.AdvanceTo(clock.NowMs() + ms); }

    platform::sim::SimClock clock;
};

// The first look-up makes one try. Fourteen look-ups 2000 ms apart (28000 ms in all) make none,
// and the remaining kMonitorRetryMs minus 28000 brings the time since the first try to exactly
// kMonitorRetryMs, which gives the second try. The subtraction requires kMonitorRetryMs to be at
// least 28000.
TEST_F(NoSoundServer, TheNextTryOfTheDeviceMonitorWaits)
{
    GstWaveBackend backend(TestConfig());
    EXPECT_TRUE(backend.OutputDeviceNames().empty());
    if (backend.MonitorStarted()) GTEST_SKIP() << "a device provider started without the sound server";
    EXPECT_EQ(backend.MonitorStartTries(), 1);
    for (int i = 0; i < 14; ++i) {
        Advance(2000);  // the status poll's look-ups
        EXPECT_TRUE(backend.OutputDeviceNames().empty());
    }
    EXPECT_EQ(backend.MonitorStartTries(), 1);
    Advance(platform::gst::kMonitorRetryMs - 14 * 2000);
    backend.OutputDeviceNames();
    EXPECT_EQ(backend.MonitorStartTries(), 2);
    // Then twice as long each time, up to the longest pause.
    uint64_t pause = platform::gst::kMonitorRetryMs;
    for (int tries = 3; tries <= 8; ++tries) {
        // Each round doubles the previous pause, up to kMonitorRetryMaxMs. Advancing one
        // millisecond short of the pause brings no try, and the last millisecond brings exactly
        // one.
        pause = std::min(2 * pause, platform::gst::kMonitorRetryMaxMs);
        Advance(pause - 1);
        backend.OutputDeviceNames();
        EXPECT_EQ(backend.MonitorStartTries(), tries - 1) << "a pause of " << pause << " ms";
        Advance(1);
        backend.OutputDeviceNames();
        EXPECT_EQ(backend.MonitorStartTries(), tries);
    }
}

}  // namespace
