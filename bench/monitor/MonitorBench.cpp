// Idle cost and latencies of the monitor loop with the simulated adapter
// library at 1 ms per transfer, at today's pace (quiet passes topped up to
// 5 ms) and with the rest while the telephone rests:
//   - idle, handset down: CPU and wake-ups per second of the whole bench
//     process (the monitor thread, the adapter library; the window's thread
//     sleeps) from /proc/self/task (utime + stime, voluntary + nonvoluntary
//     context switches) and the process CPU clock, and bus transfers;
//   - lift to the dial tone's start, from rest;
//   - lift to the client's answer ("SET CALL .. STATUS INPROGRESS") while a
//     call rings in;
//   - PSTN ringing to the switch of the telephone to the PSTN line (Auto);
//   - key to command: "#" entering the adapter to "CALL 5" at the client,
//     handset lifted.
//
//   monitor_bench [--keys N] [--lifts N] [--rings N] [--idle-ms MS]
//                 [--transfer-us US] [--rest-ms MS]
//
// The program loads libQzIpSys.so as KR615 does (beside the program or on
// LD_LIBRARY_PATH), opens the simulated gateway and operates it through the
// adapter's in-process control. The window's thread is this program's main
// thread; its timers follow the real clock.
//
// The simulated line chip shows a dialled digit for its 100 ms tone only;
// on a heavily loaded machine the monitor thread can be kept off the CPU
// that long and a digit is then missed whatever the loop's pacing. Such
// calls are counted as lost and left out of the figures.
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/callctl/CallControl.h"
#include "app/monitor/DeviceMonitor.h"
#include "core/CallState.h"
#include "core/Messages.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/StdThread.h"
#include "platform/SkypeTransport.h"
#include "platform/WaveBackend.h"
#include "platform/sim/SimPlatform.h"
#include "playback/PlaybackTable.h"
#include "simadapter/QzSim.h"
#include "skype/SkypeLink.h"

namespace {

using Clock = std::chrono::steady_clock;

// The adapter's in-process control (extra exports of the simulated library).
using QzSimCommandFn = int32_t (*)(const char*, char*, int32_t);
using QzSimSetTransferUsFn = void (*)(uint32_t);
using QzSimGetStateFn = int32_t (*)(QzSimState*);

// Real threads; the last one started is the monitor thread, whose CPU clock
// the idle figures read.
class BenchThreads final : public platform::IThreads {
public:
    std::unique_ptr<platform::IThread> Start(std::function<void()> fn) override
    {
        auto t = std::make_unique<platform::StdThread>(std::move(fn));
        last = t.get();
        return t;
    }
    platform::StdThread* last = nullptr;  // the monitor thread
};

class SilentWave final : public platform::IWaveBackend {
public:
    uint32_t Open(const std::string&, platform::WaveElement& e) override
    {
        e = ++m_next;
        return 0;
    }
    uint32_t Close(platform::WaveElement) override { return 0; }
    uint32_t Delete(platform::WaveElement, uint32_t, platform::WaveNotify) override { return 0; }
    uint32_t Record(platform::WaveElement, uint32_t, uint32_t, platform::WaveNotify) override { return 0; }
    uint32_t Stop(platform::WaveElement, platform::WaveNotify) override { return 0; }
    uint32_t Play(platform::WaveElement, uint32_t, bool, platform::WaveNotify) override
    {
        playAt = std::chrono::steady_clock::now();
        ++plays;
        return 0;
    }
    std::chrono::steady_clock::time_point playAt;
    int plays = 0;
    uint32_t Save(platform::WaveElement, const std::string&) override { return 0; }
    uint32_t SetDevice(platform::WaveElement, int, int) override { return 0; }
    std::vector<std::string> OutputDeviceNames() override { return {}; }

private:
    platform::WaveElement m_next = 0;
};

// The client: notes when each command arrives.
class TimedLink final : public platform::ISkypeTransport {
public:
    bool Open(platform::ISkypeLinkHandler&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    std::string LinkAddress() const override { return ":1.1"; }
    std::string ClientOwner() override { return ":1.2"; }
    platform::DiscoverResult Discover(const std::string&, uint32_t) override { return {true, 0}; }
    platform::CommandResult SendCommand(const std::string&, const std::string& text) override
    {
        lastText = text;
        lastAt = Clock::now();
        ++commands;
        return platform::CommandResult::Accepted;
    }
    void AnswerNow() override {}

    std::string lastText;
    Clock::time_point lastAt;
    int commands = 0;
};

class MainProc final : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow& wnd, platform::MessageId msg, platform::WParam w, platform::LParam l, bool& handled) override
    {
        platform::LResult r = 0;
        handled = true;
        if (msg == WM_PHONE_KEY) {
            keyAt = Clock::now();
            if (w == PHONE_KEY_TAG) OnPhoneKey(static_cast<uint8_t>(l & 0xFF));
            if (monitor) monitor->OnKeyHandled();
            handled = false;
            return r;
        }
        if (monitor && monitor->HandleMessage(msg, w, l, r)) return r;
        if (msg == platform::WM_TIMER) {
            wnd.KillTimer(static_cast<uint32_t>(w));
            monitor->OnTimer(static_cast<uint32_t>(w));
            OnCallTimer(static_cast<uint32_t>(w));
        } else {
            handled = false;
        }
        return r;
    }
    CDeviceMonitor* monitor = nullptr;
    Clock::time_point keyAt;  // the last key's arrival at the window
};

void PostToWindow(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    static_cast<platform::IWindow*>(context)->Post(message, wParam, lParam);
}

double ThreadCpuMs(pthread_t thread)
{
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// CPU time and context switches of all threads of this process.
struct ProcessSample {
    double procCpuMs = 0;   // utime + stime from /proc, in ticks' resolution
    double clockCpuMs = 0;  // the process CPU clock
    long switches = 0;      // voluntary + nonvoluntary
};

ProcessSample SampleProcess()
{
    ProcessSample s;
    const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            char text[1024] = {};
            if (FILE* f = std::fopen((task + "/stat").c_str(), "r")) {
                const size_t n = std::fread(text, 1, sizeof text - 1, f);
                text[n] = '\0';
                std::fclose(f);
            }
            // After the name: state is field 3; utime 14, stime 15.
            if (const char* close = std::strrchr(text, ')')) {
                unsigned long utime = 0, stime = 0;
                if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
                    s.procCpuMs += static_cast<double>(utime + stime) * msPerTick;
            }
            if (FILE* f = std::fopen((task + "/status").c_str(), "r")) {
                char line[256];
                long n = 0;
                while (std::fgets(line, sizeof line, f))
                    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 || std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
                        s.switches += n;
                std::fclose(f);
            }
        }
        closedir(dir);
    }
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    s.clockCpuMs = static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    return s;
}

double Ms(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

void PrintFigure(const char* mode, const char* what, const std::vector<double>& v, int lost = 0)
{
    std::printf("%-13s %-34s n=%-3zu median %7.2f ms  p90 %7.2f ms  max %7.2f ms", mode, what, v.size(), Percentile(v, 0.5),
                Percentile(v, 0.9), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    if (lost) std::printf("  (%d lost)", lost);
    std::printf("\n");
}

struct Bench {
    platform::sim::SimPlatform sim;
    BenchThreads threads;
    SilentWave wave;
    TimedLink link;
    MainProc proc;
    std::unique_ptr<platform::IWindow> window;
    std::unique_ptr<CDeviceMonitor> monitor;
    QzWindowSink sink{};
    QzSimCommandFn command = nullptr;
    QzSimGetStateFn getState = nullptr;
    Clock::time_point start = Clock::now();

    int Transfers()
    {
        QzSimState st{};
        return getState && getState(&st) ? st.transfers : 0;
    }

    // Runs the window's messages until `done` or `timeoutMs` pass.
    template <class Pred>
    bool PumpUntil(Pred done, int timeoutMs = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            // The window's timers run on the real clock here.
            const auto real = static_cast<uint64_t>(Ms(start, Clock::now()));
            if (real > sim.clock.NowMs()) sim.ui.Advance(real - sim.clock.NowMs());
            if (sim.ui.RunPending() == 0) std::this_thread::yield();
        }
        return true;
    }

    bool Control(const char* line)
    {
        char reply[256] = {};
        return command(line, reply, sizeof reply) != 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    int keys = 30;
    int lifts = 20;
    int rings = 3;
    int idleMs = 5000;
    uint32_t transferUs = 1000;
    uint32_t restMs = kRestPassMs;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--keys")) keys = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--lifts")) lifts = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--rings")) rings = std::max(0, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--idle-ms")) idleMs = std::max(100, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--transfer-us")) transferUs = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--rest-ms")) restMs = static_cast<uint32_t>(std::max(1, std::atoi(argv[i + 1])));
    }

    Bench b;
    platform::SetClock(nullptr);  // real time: the sleeps and the bus are real here
    platform::Services services = platform::Get();
    services.threads = &b.threads;
    services.wave = &b.wave;
    services.skype = &b.link;
    platform::Install(services);

    if (!LoadDriver()) {
        std::fprintf(stderr, "libQzIpSys.so not found\n");
        return 1;
    }
    void* lib = dlopen(qz::kLibraryName, RTLD_NOW | RTLD_NOLOAD);
    b.command = lib ? reinterpret_cast<QzSimCommandFn>(dlsym(lib, "QzSim_Command")) : nullptr;
    auto setTransfer = lib ? reinterpret_cast<QzSimSetTransferUsFn>(dlsym(lib, "QzSim_SetTransferUs")) : nullptr;
    if (!b.command || !setTransfer) {
        std::fprintf(stderr, "the driver library is not the simulated adapter\n");
        return 1;
    }
    setTransfer(transferUs);
    b.getState = reinterpret_cast<QzSimGetStateFn>(dlsym(lib, "QzSim_GetState"));

    platform::DialogTemplate tmpl;
    tmpl.id = 102;
    for (int k = 1; k <= kPlaybackRows; ++k) {
        platform::ControlTemplate edit;
        edit.id = RowEditId(k);
        edit.kind = platform::ControlKind::ReadOnlyEdit;
        tmpl.controls.push_back(edit);
    }
    b.window = b.sim.ui.CreateDialogWindow(tmpl, b.proc, nullptr);
    g_hMainWnd = b.window.get();
    b.monitor = std::make_unique<CDeviceMonitor>(*b.window);
    b.proc.monitor = b.monitor.get();
    SetCallControlDevice(b.monitor.get());
    b.sink = QzWindowSink{b.window.get(), &PostToWindow};
    b.monitor->SetWindowSink(&b.sink);
    g_hSkypeWnd = ":1.2";
    g_nAttachStatus = ATTACH_SUCCESS;

    RegisterWindow(&b.sink);
    if (!b.monitor->StartDevice() || !b.threads.last) {
        std::fprintf(stderr, "no device with a monitor thread\n");
        return 1;
    }
    g_bReady = 1;

    std::printf("device %d, %u us per transfer, rest %u ms; load average %s", b.monitor->m_nProductId, transferUs, restMs,
                [] {
                    static char text[64] = "?\n";
                    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                        if (!std::fgets(text, sizeof text, f)) std::snprintf(text, sizeof text, "?\n");
                        std::fclose(f);
                    }
                    return text;
                }());

    struct Mode {
        const char* name;
        MonitorPacing pacing;
    };
    const Mode modes[] = {{"bare loop", MonitorPacing::Bare}, {"today's pace", MonitorPacing::Paced}, {"resting", MonitorPacing::Resting}};
    std::mt19937 random(615);
    auto settle = [&](int minMs) {
        // Quiet, then a random phase against the loop's passes.
        b.PumpUntil([] { return false; }, minMs + static_cast<int>(random() % 50));
    };
    auto hangUp = [&] {
        b.Control("hangup");
        b.PumpUntil([] { return g_bOffHook == 0; });
    };

    for (const Mode& mode : modes) {
        b.monitor->SetPacing(mode.pacing, restMs);
        g_bVoipOnly = 0;  // "Auto", as the program starts: the watch reads the ringing every pass

        // Idle: handset down, nothing rings; the window's thread sleeps. The
        // watch's activity of the run before is past its quiet time.
        hangUp();
        b.PumpUntil([] { return false; }, static_cast<int>(kWatchQuietMs) + 300);
        const ProcessSample p0 = SampleProcess();
        const pthread_t thread = b.threads.last->NativeHandle();
        const double cpu0 = ThreadCpuMs(thread);
        const int transfers0 = b.Transfers();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        const ProcessSample p1 = SampleProcess();
        const double cpu = ThreadCpuMs(thread) - cpu0;
        const int idleTransfers = b.Transfers() - transfers0;
        const double wall = Ms(wall0, Clock::now());
        b.sim.ui.RunPending();
        std::printf("%-13s idle process: %.2f%% of one core (/proc %.2f%%), %.1f wake-ups/s; monitor thread %.2f%%; bus %.0f transfers/s\n",
                    mode.name, 100.0 * (p1.clockCpuMs - p0.clockCpuMs) / wall, 100.0 * (p1.procCpuMs - p0.procCpuMs) / wall,
                    1000.0 * static_cast<double>(p1.switches - p0.switches) / wall, 100.0 * cpu / wall, 1000.0 * idleTransfers / wall);

        // Lift to the dial tone, from rest.
        std::vector<double> dialTone;
        std::vector<double> liftSeen;
        int lostLifts = 0;
        for (int i = 0; i < lifts && mode.pacing != MonitorPacing::Bare; ++i) {
            settle(200);
            const int plays = b.wave.plays;
            const auto t0 = Clock::now();
            b.Control("lift");
            if (b.PumpUntil([&] { return b.wave.plays > plays; }, 2000)) {
                dialTone.push_back(Ms(t0, b.wave.playAt));
                liftSeen.push_back(Ms(t0, b.proc.keyAt));
            } else {
                ++lostLifts;
            }
            g_bPlaybackDone = 1;
            hangUp();
        }
        if (!dialTone.empty()) {
            PrintFigure(mode.name, "lift -> key at the window", liftSeen, lostLifts);
            PrintFigure(mode.name, "lift -> dial tone starts", dialTone, lostLifts);
        }

        // Lift to the client's answer while a call rings in.
        std::vector<double> answer;
        int lostAnswers = 0;
        for (int i = 0; i < lifts && mode.pacing != MonitorPacing::Bare; ++i) {
            settle(200);
            OnSkypeNotify(":1.2", "CALL 16 STATUS RINGING");
            settle(100);
            const int before = b.link.commands;
            const auto t0 = Clock::now();
            b.Control("lift");
            if (b.PumpUntil([&] { return b.link.commands > before; }, 2000) && b.link.lastText == "SET CALL 16 STATUS INPROGRESS")
                answer.push_back(Ms(t0, b.link.lastAt));
            else
                ++lostAnswers;
            OnSkypeNotify(":1.2", "CALL 16 STATUS FINISHED");
            hangUp();
        }
        if (!answer.empty()) PrintFigure(mode.name, "lift -> client answer (call ringing)", answer, lostAnswers);

        // PSTN ringing to the line switch, in "Auto".
        if (mode.pacing != MonitorPacing::Bare) {
            std::vector<double> pstn;
            int lostRings = 0;
            for (int i = 0; i < rings; ++i) {
                // Quiet long enough for the loop to rest again.
                b.PumpUntil([] { return false; }, static_cast<int>(kWatchQuietMs) + 200 + static_cast<int>(random() % 50));
                const auto t0 = Clock::now();
                b.Control("pstn-ring on");
                if (b.PumpUntil([] { return g_bOnPstn == 1; }, 5000)) {
                    // The switch follows the flag at once, on the same thread.
                    pstn.push_back(Ms(t0, Clock::now()));
                } else {
                    ++lostRings;
                }
                b.Control("pstn-ring off");
                // Episode end after 5 s, then 1 s of idle line back to VoIP.
                b.PumpUntil([&b] { return g_bOnPstn == 0 && b.monitor->Watch().m_bPstnRinging == 0; }, 15000);
            }
            PrintFigure(mode.name, "PSTN ringing -> line switch", pstn, lostRings);
        }

        // Keys: lift, then "5#" again and again.
        b.Control("lift");
        if (!b.PumpUntil([] { return g_bOffHook == 1; })) {
            std::fprintf(stderr, "the lift never arrived\n");
            return 1;
        }
        std::vector<double> latencies;
        std::vector<double> keyLatencies;
        int keyTransfers = 0;
        int lost = 0;
        for (int i = 0; i < keys; ++i) {
            g_bPlaybackDone = 1;
            b.Control("dial 5");
            if (!b.PumpUntil([] { return g_nDialLen == 1; }, 1000)) {
                ++lost;
                continue;
            }
            // Let the digit's tone end so that "#" is not queued behind it.
            b.PumpUntil([] { return false; }, 260);
            const int before = b.link.commands;
            const int transfersBefore = b.Transfers();
            const auto t0 = Clock::now();
            b.Control("dial #");
            if (!b.PumpUntil([&] { return b.link.commands > before; }, 1000)) {
                // The key was lost (see the note at the top): start again.
                ++lost;
                g_nDialLen = 0;
                std::memset(g_szDialed, 0, sizeof g_szDialed);
                continue;
            }
            latencies.push_back(Ms(t0, b.link.lastAt));
            keyTransfers = b.Transfers() - transfersBefore;
            keyLatencies.push_back(Ms(t0, b.proc.keyAt));
            b.PumpUntil([] { return false; }, 260);
        }
        PrintFigure(mode.name, "key -> client command (off hook)", latencies, lost);
        PrintFigure(mode.name, "key -> window", keyLatencies);
        std::printf("%-13s %d transfers from key to command\n", mode.name, keyTransfers);
        hangUp();
    }

    // An unplugged adapter whose transfers fail at once. The removal notice
    // is left unhandled, so the thread keeps polling the absent adapter.
    g_bVoipOnly = 1;  // a failed ringing read would count as ringing; the key poll alone here
    b.Control("unplug");
    for (const Mode& mode : modes) {
        b.monitor->SetPacing(mode.pacing, restMs);
        const pthread_t thread = b.threads.last->NativeHandle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double cpu0 = ThreadCpuMs(thread);
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        const double cpu = ThreadCpuMs(thread) - cpu0;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
        std::printf("%-13s unplugged adapter: monitor thread %.2f%% of one core\n", mode.name, 100.0 * cpu / wall);
    }

    b.monitor->StopThreadForDestroy();
    UnregisterWindow();
    b.monitor->ReleaseForDestroy();
    SetCallControlDevice(nullptr);
    b.monitor.reset();
    g_hMainWnd = nullptr;
    b.window.reset();
    UnloadDriver();
    return 0;
}
