// The exports of libQzIpSys.so: the driver call gate on one simulated
// adapter, configured from the environment, with its control socket served
// from the first call on.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "device/QzIpSysAbi.h"
#include "simadapter/Adapter.h"
#include "simadapter/ControlServer.h"
#include "simadapter/QzSim.h"
#include "simadapter/SocketPath.h"

// The extern "C" linkage keeps the names unmangled. Default visibility keeps them exported from
// the shared library even when the build hides symbols by default.
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Library {
    std::unique_ptr<qzsim::Adapter> adapter;
    // Members are destroyed in reverse order, so the server goes before the adapter it serves; the
    // destructor also stops it explicitly first.
    qzsim::ControlServer server;  // stops before the adapter goes
    std::mutex serverMutex;
    std::atomic<bool> serverTried{false};

    Library() : adapter(std::make_unique<qzsim::Adapter>(qzsim::Config::FromEnvironment())) {}
    ~Library() { server.Stop(); }
};

Library& Lib()
{
    // A function-local static, built on the first call from any export, which is when the
    // environment is read.
    static Library lib;
    return lib;
}

// Truncates to size - 1 characters and always terminates the output. For example, "hello" with
// size 4 gives "hel". A null buffer or a size of 0 or less writes nothing.
void CopyText(const std::string& text, char* out, int32_t size)
{
    if (!out || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

QZ_EXPORT int32_t QzIpSysCall(int32_t code, intptr_t arg, intptr_t param)
{
    Library& lib = Lib();
    // The acquire load keeps later calls lock-free. The second check under the mutex makes sure
    // only one thread starts the server. The flag is set whatever Start's outcome, so the start is
    // attempted once per adapter.
    if (!lib.serverTried.load(std::memory_order_acquire)) {
        std::lock_guard lock(lib.serverMutex);
        if (!lib.serverTried.load(std::memory_order_relaxed)) {
            lib.server.Start(qzsim::ControlSocketPath(), *lib.adapter);
            lib.serverTried.store(true, std::memory_order_release);
        }
    }
    return lib.adapter->Call(code, arg, param);
}

// Holds the server mutex so the swap cannot interleave with a first call starting the server.
// Replacing the pointer destroys the old adapter.
QZ_EXPORT void QzSim_Reset(void)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.serverMutex);
    lib.server.Stop();
    lib.adapter = std::make_unique<qzsim::Adapter>(qzsim::Config::FromEnvironment());
    lib.serverTried.store(false, std::memory_order_release);  // the next call serves again
}

QZ_EXPORT int32_t QzSim_Command(const char* line, char* reply, int32_t size)
{
    if (!line) return 0;
    bool ok = false;
    CopyText(Lib().adapter->Command(line, &ok), reply, size);
    return ok ? 1 : 0;
}

QZ_EXPORT void QzSim_SetClock(uint64_t (*nowMs)(void*), void* context)
{
    Lib().adapter->SetClock(nowMs, context);
}

QZ_EXPORT void QzSim_SetTransferUs(uint32_t us) { Lib().adapter->SetTransferUs(us); }
QZ_EXPORT void QzSim_SetFailPercent(uint32_t percent) { Lib().adapter->SetFailPercent(percent); }
QZ_EXPORT void QzSim_Tick(void) { Lib().adapter->Tick(); }

QZ_EXPORT int32_t QzSim_GetState(QzSimState* state)
{
    if (!state) return 0;
    const qzsim::Status s = Lib().adapter->GetStatus();
    *state = QzSimState{};
    state->product = s.product;
    state->present = s.present;
    state->offHook = s.offHook;
    state->bell = s.bell;
    state->lineMode = s.lineMode;
    state->pstnRinging = s.pstnRinging;
    state->pstnLineBusy = s.pstnLineBusy;
    state->displayOn = s.displayOn;
    CopyText(s.displayText, state->display, sizeof state->display);
    state->markPos = s.markPos;
    state->lastKeyReport = s.lastKeyReport;
    state->keyReports = static_cast<int32_t>(s.keyReports);
    state->lastInjectedKey = s.lastInjectedKey;
    state->injectedKeys = static_cast<int32_t>(s.injectedKeys);
    state->chipConfigured = s.chipConfigured;
    state->transfers = static_cast<int32_t>(s.transfers);
    state->failedTransfers = static_cast<int32_t>(s.failedTransfers);
    return 1;
}

QZ_EXPORT int32_t QzSim_SlicReg(int32_t reg) { return Lib().adapter->SlicReg(reg); }
QZ_EXPORT int32_t QzSim_SlicIndirect(int32_t reg) { return Lib().adapter->SlicIndirect(reg); }
QZ_EXPORT int32_t QzSim_BridgeReg(int32_t reg) { return Lib().adapter->BridgeReg(reg); }

// ReadEvents returns every line after afterSeq together with the last sequence number. Taking the
// numbers as consecutive, the first one is last - (count - 1): for example, last 12 with three
// lines gives 10.
QZ_EXPORT uint64_t QzSim_ReadEvent(uint64_t afterSeq, char* text, int32_t size)
{
    std::vector<std::string> lines;
    qzsim::Adapter& a = *Lib().adapter;
    // One at a time: find the first sequence number after afterSeq.
    const uint64_t last = a.ReadEvents(afterSeq, &lines);
    if (lines.empty()) return 0;
    CopyText(lines.front(), text, size);
    return last - (lines.size() - 1);
}
