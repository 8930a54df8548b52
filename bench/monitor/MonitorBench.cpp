// Key-to-command latency and idle CPU of the monitor loop, with the
// simulated adapter library at 1 ms per transfer, for the bare (spinning)
// loop and the paced one.
//
//   monitor_bench [--keys N] [--idle-ms MS] [--transfer-us US]
//
// The program loads libQzIpSys.so as KR615 does (beside the program or on
// LD_LIBRARY_PATH), opens the simulated gateway, lifts the handset and
// dials "5#" N times through the adapter's in-process control. Latency is
// measured from the "#" entering the adapter to "CALL 5" reaching the
// client link; idle CPU is the monitor thread's CPU time over a quiet
// period with the handset down.
//
// The simulated line chip shows a dialled digit for its 100 ms tone only;
// on a heavily loaded machine the monitor thread can be kept off the CPU
// that long and a digit is then missed whatever the loop's pacing. Such
// calls are counted as lost and left out of the figures.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CallState.h"
#include "app/callctl/CallControl.h"
#include "app/monitor/DeviceMonitor.h"
#include "device/QzIpApi.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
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

class BenchThread final : public platform::IThread {
public:
    explicit BenchThread(std::function<void()> fn) : m_thread(std::move(fn)) {}
    ~BenchThread() override { Join(); }
    void Join() override
    {
        if (m_thread.joinable()) m_thread.join();
    }
    bool Finished() const override { return !m_thread.joinable(); }
    pthread_t Native() { return m_thread.native_handle(); }

private:
    std::thread m_thread;
};

class BenchThreads final : public platform::IThreads {
public:
    std::unique_ptr<platform::IThread> Start(std::function<void()> fn) override
    {
        auto t = std::make_unique<BenchThread>(std::move(fn));
        last = t.get();
        return t;
    }
    BenchThread* last = nullptr;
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
    uint32_t Play(platform::WaveElement, uint32_t, bool, platform::WaveNotify) override { return 0; }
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
        if (msg == WM_PHONE_KEY) keyAt = Clock::now();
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
    int keys = 50;
    int idleMs = 3000;
    uint32_t transferUs = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--keys")) keys = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--idle-ms")) idleMs = std::max(100, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--transfer-us")) transferUs = static_cast<uint32_t>(std::atoi(argv[i + 1]));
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
    g_bVoipOnly = 1;  // the watch's ringing read stays; no PSTN episodes
    std::printf("device %d, %u us per transfer\n", b.monitor->m_nProductId, transferUs);

    struct Mode {
        const char* name;
        bool paced;
    };
    for (const Mode& mode : {Mode{"bare loop", false}, Mode{"paced loop", true}}) {
        b.monitor->SetIdlePacing(mode.paced);

        // Idle: handset down, nothing rings; the window thread sleeps.
        b.Control("hangup");
        b.PumpUntil([] { return g_bOffHook == 0; });
        b.PumpUntil([] { return false; }, 300);
        const pthread_t thread = b.threads.last->Native();
        const double cpu0 = ThreadCpuMs(thread);
        const int transfers0 = b.Transfers();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        const double cpu = ThreadCpuMs(thread) - cpu0;
        const int idleTransfers = b.Transfers() - transfers0;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
        b.sim.ui.RunPending();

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
            latencies.push_back(std::chrono::duration<double, std::milli>(b.link.lastAt - t0).count());
            keyTransfers = b.Transfers() - transfersBefore;
            keyLatencies.push_back(std::chrono::duration<double, std::milli>(b.proc.keyAt - t0).count());
            b.PumpUntil([] { return false; }, 260);
        }
        std::printf("%-10s idle CPU %.2f%% of one core (%.1f ms in %.0f ms); key-to-command over %zu calls: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    mode.name, 100.0 * cpu / wall, cpu, wall, latencies.size(), Percentile(latencies, 0.5),
                    Percentile(latencies, 0.99), latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
        std::printf("%-10s key reaching the window: median %.2f ms, p99 %.2f ms; bus: %.0f transfers/s idle, %d transfers from key to command; %d keys lost\n",
                    mode.name, Percentile(keyLatencies, 0.5), Percentile(keyLatencies, 0.99), 1000.0 * idleTransfers / wall, keyTransfers, lost);
    }

    // An unplugged adapter whose transfers fail at once. The removal notice
    // is left unhandled, so the thread keeps polling the absent adapter.
    b.Control("unplug");
    for (const Mode& mode : {Mode{"bare loop", false}, Mode{"paced loop", true}}) {
        b.monitor->SetIdlePacing(mode.paced);
        const pthread_t thread = b.threads.last->Native();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double cpu0 = ThreadCpuMs(thread);
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        const double cpu = ThreadCpuMs(thread) - cpu0;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
        std::printf("%-10s unplugged adapter: CPU %.2f%% of one core\n", mode.name, 100.0 * cpu / wall);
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
