// What playbacks, recordings and device look-ups take from the process
// (descriptors, mappings) on the real GStreamer back end is given back when
// each command ends: hundreds of them leave both counts where they were.
// With a private sound server (PulseAudio with a null sink) the sink, the
// source and the device monitor hold real server connections; without one
// the fake sink and the test source stand in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "WaveFiles.h"
#include "platform/gst/GstWaveBackend.h"

namespace {

namespace fs = std::filesystem;
using platform::WaveElement;
using platform::gst::GstWaveBackend;
using platform::gst::GstWaveConfig;

int CountEntries(const char* dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

int CountMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line)) ++n;
    return n;
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// A private PulseAudio with one null sink, its socket in a scratch folder;
// ended with SIGTERM.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const fs::path& dir) : m_dir(dir)
    {
        const std::string program = FindProgram("pulseaudio");
        if (program.empty()) return;
        fs::create_directories(m_dir / "runtime");
        const std::string socket = (m_dir / "runtime" / "native").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("HOME", m_dir.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            ::setenv("PULSE_RUNTIME_PATH", (m_dir / "runtime").c_str(), 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            const std::string listen = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execl(program.c_str(), "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                    "--use-pid-file=no", "-L", listen.c_str(), "-L", "module-null-sink", "-L",
                    "module-always-sink", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Generous: the server may start slowly on a loaded machine.
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            if (fs::exists(socket)) {
                m_server = "unix:" + socket;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateSoundServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    // "" when no server could be started.
    const std::string& Address() const { return m_server; }

private:
    fs::path m_dir;
    pid_t m_pid = -1;
    std::string m_server;
};

struct Notices {
    platform::WaveNotify Receiver()
    {
        return [this](platform::WParam, WaveElement) {
            std::lock_guard lock(mutex);
            ++count;
            cv.notify_all();
        };
    }
    bool WaitFor(int n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
};

class GstResourcesE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("kr_gst_res_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        test_support::WriteTone(Path("beep.wav"), 40);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    // 200 waiting playbacks, with a device look-up every 10th and a
    // recording (started, ended by itself, stopped, saved) every 25th;
    // the counts are taken after a first round that loads what is loaded
    // once (plug-ins, the device monitor and its connection).
    void RunCommands(GstWaveBackend& backend)
    {
        ASSERT_TRUE(backend.Available());
        Notices notices;
        int expected = 0;
        const auto play = [&] {
            WaveElement e = 0;
            ASSERT_EQ(backend.Open(Path("beep.wav"), e), platform::WAVE_OK);
            ASSERT_EQ(backend.Play(e, 0, true, nullptr), platform::WAVE_OK);
            ASSERT_EQ(backend.Close(e), platform::WAVE_OK);
        };
        const auto record = [&] {
            WaveElement e = 0;
            ASSERT_EQ(backend.Open("", e), platform::WAVE_OK);
            const auto names = backend.OutputDeviceNames();
            if (!names.empty()) {
                EXPECT_EQ(backend.SetDevice(e, 0, 0), platform::WAVE_OK);
            }
            ASSERT_EQ(backend.Record(e, 0, 60, notices.Receiver()), platform::WAVE_OK);
            ++expected;
            ASSERT_TRUE(notices.WaitFor(expected));
            EXPECT_EQ(backend.Stop(e, nullptr), platform::WAVE_OK);
            EXPECT_EQ(backend.Save(e, Path("take.wav")), platform::WAVE_OK);
            // A background playback of the take, closed before its end.
            ASSERT_EQ(backend.Play(e, 0, false, notices.Receiver()), platform::WAVE_OK);
            ++expected;
            EXPECT_EQ(backend.Close(e), platform::WAVE_OK);
            ASSERT_TRUE(notices.WaitFor(expected));
        };
        for (int i = 0; i < 3; ++i) play();
        record();
        backend.OutputDeviceNames();

        const int fdsBefore = CountEntries("/proc/self/fd");
        const int mapsBefore = CountMappings();
        for (int i = 1; i <= 200; ++i) {
            play();
            if (i % 10 == 0) backend.OutputDeviceNames();
            if (i % 25 == 0) record();
            if (HasFatalFailure()) return;
        }
        const int fdsAfter = CountEntries("/proc/self/fd");
        const int mapsAfter = CountMappings();
        RecordProperty("descriptors_before", fdsBefore);
        RecordProperty("descriptors_after", fdsAfter);
        RecordProperty("mappings_before", mapsBefore);
        RecordProperty("mappings_after", mapsAfter);
        std::printf("descriptors %d -> %d, mappings %d -> %d\n", fdsBefore, fdsAfter, mapsBefore, mapsAfter);
        // Within a handful: threads and pools that the system keeps may
        // come and go by a few.
        EXPECT_LE(fdsAfter, fdsBefore + 5);
        EXPECT_LE(mapsAfter, mapsBefore + 12);
    }

private:
    fs::path m_dir;
};

TEST_F(GstResourcesE2eTest, FakeSinkAndTestSource)
{
    // No server reachable: the device look-ups find nothing, every time.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kr615-no-server", 1);
    GstWaveConfig config;
    config.sink = "fakesink sync=true";
    config.source = "audiotestsrc is-live=true";
    GstWaveBackend backend(config);
    RunCommands(backend);
    ::unsetenv("PULSE_SERVER");
}

TEST_F(GstResourcesE2eTest, SoundServer)
{
    PrivateSoundServer server(fs::temp_directory_path() / ("kr_pulse_" + std::to_string(::getpid())));
    if (server.Address().empty()) GTEST_SKIP() << "pulseaudio not installed or did not start";
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    {
        GstWaveConfig config;
        config.sink = "pulsesink";
        config.source = "pulsesrc";
        GstWaveBackend backend(config);
        EXPECT_FALSE(backend.OutputDeviceNames().empty());
        RunCommands(backend);
    }
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
