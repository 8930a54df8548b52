// What one quiet PollEvent of a line-chip model costs on the simulated
// adapter at its default 1 ms per transfer: three transfers, about 3 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "device/models/DeviceCatalogue.h"
#include "device/DeviceLock.h"
#include "device/QzIpApi.h"
#include "simadapter/QzSim.h"

namespace {

// Sets the simulated library's environment before QzSim_Reset and LoadDriver, so the adapter opens
// as the given product without a socket.
void OpenAdapter(int32_t product)
{
    setenv("QZSIM_SOCKET", "none", 1);
    setenv("QZSIM_PRODUCT", std::to_string(product).c_str(), 1);
    setenv("QZSIM_TRANSFER_US", "0", 1);  // a quick bring-up
    QzSim_Reset();
    LoadDriver();
}

void BM_QuietPollEvent(benchmark::State& state)
{
    const auto product = static_cast<int32_t>(state.range(0));
    OpenAdapter(product);
    std::unique_ptr<CPhoneDevice> device(CreatePhoneDevice(product));
    g_deviceLock.Create();
    device->Initialize();
    // The 1 ms transfer cost is set only after Initialize, so the bring-up transfers stay out of
    // the timed loop.
    QzSim_SetTransferUs(1000);
    int events = 0;
    // PollEvent's results are summed over the fixed 200 iterations and reported as the events
    // counter.
    for (auto _ : state) events += device->PollEvent();
    state.counters["events"] = events;
    // Teardown reverses the set-up: the device first, then the lock, then the library.
    device.reset();
    g_deviceLock.Destroy();
    UnloadDriver();
}
BENCHMARK(BM_QuietPollEvent)
    ->Arg(PRODUCT_PHONE_831C)
    ->Arg(PRODUCT_GATEWAY_C39C)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

void BM_SingleTransfer(benchmark::State& state)
{
    OpenAdapter(PRODUCT_GATEWAY_C39C);
    QzSim_SetTransferUs(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        uint8_t b = 0;
        // Each iteration is one register read, so the real time per iteration is the cost of a
        // single transfer at 0 or 1000 us.
        benchmark::DoNotOptimize(UsbReadReg(18, &b));
    }
    UnloadDriver();
}
BENCHMARK(BM_SingleTransfer)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
