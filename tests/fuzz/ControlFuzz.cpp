// The simulated adapter's control protocol: one text command per line, as
// the control socket hands them over (a CR before the LF dropped), on an
// adapter with a virtual clock (50 ms pass per line).
//
// What must hold for every line:
//  1. The reply is not empty and holds no empty line (the socket ends each
//     reply with one); it says "error: " exactly when the command was refused.
//  2. A refused command changes nothing of the telephone, the line or the
//     adapter (plugged, product, hook, PSTN ringing, PSTN line).
//  3. What a taken command says is what the status shows afterwards: lift
//     and hangup the hook, unplug and plug the adapter and its product.
//  4. The status is whole: a fitted display shows 14 positions, its mark is
//     one of them or none.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "simadapter/Adapter.h"

namespace {

constexpr size_t kMaxLines = 100;
constexpr uint64_t kStepMs = 50;

struct VirtualTime {
    uint64_t nowMs = 0;
    uint64_t sleptUs = 0;
};

uint64_t Now(void* context) { return static_cast<VirtualTime*>(context)->nowMs; }
void Sleep(void* context, uint32_t us) { static_cast<VirtualTime*>(context)->sleptUs += us; }

struct Outside {
    bool present;
    int32_t product;
    bool offHook;
    bool pstnRinging;
    bool pstnLineBusy;
    bool operator==(const Outside&) const = default;
};

Outside OutsideOf(const qzsim::Status& s) { return {s.present, s.product, s.offHook, s.pstnRinging, s.pstnLineBusy}; }

void CheckLine(qzsim::Adapter& adapter, const std::string& line)
{
    const Outside before = OutsideOf(adapter.GetStatus());
    bool ok = false;
    const std::string reply = adapter.Command(line, &ok);
    const qzsim::Status after = adapter.GetStatus();
    const char* what = line.c_str();

    // 1.
    FUZZ_CHECK(!reply.empty(), "line \"%s\": empty reply", what);
    FUZZ_CHECK(reply.find("\n\n") == std::string::npos && !reply.starts_with('\n') && !reply.ends_with('\n'),
               "line \"%s\": reply holds an empty line: \"%s\"", what, reply.c_str());
    FUZZ_CHECK(ok == !reply.starts_with("error: "), "line \"%s\": ok %d, reply \"%s\"", what, ok, reply.c_str());
    // 2.
    if (!ok) FUZZ_CHECK(OutsideOf(after) == before, "line \"%s\" was refused but changed the adapter", what);
    // 3.
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb >> arg;
    if (ok && verb == "lift") FUZZ_CHECK(after.offHook, "line \"%s\": hook still on", what);
    if (ok && verb == "hangup") FUZZ_CHECK(!after.offHook, "line \"%s\": hook still off", what);
    if (ok && verb == "unplug") FUZZ_CHECK(!after.present, "line \"%s\": still plugged in", what);
    if (ok && verb == "plug") {
        FUZZ_CHECK(after.present, "line \"%s\": not plugged in", what);
        if (!arg.empty())
            FUZZ_CHECK(after.product == static_cast<int32_t>(std::stol(arg, nullptr, 0)), "line \"%s\": product %d",
                       what, after.product);
        else
            FUZZ_CHECK(after.product == before.product, "line \"%s\": product changed to %d", what, after.product);
    }
    // 4.
    if (after.displayFitted)
        FUZZ_CHECK(after.displayText.size() == 14, "line \"%s\": display \"%s\"", what, after.displayText.c_str());
    FUZZ_CHECK(after.markPos >= -1 && after.markPos < 14, "line \"%s\": mark %d", what, after.markPos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    VirtualTime time;
    qzsim::Config config;
    qzsim::Adapter adapter(config);
    adapter.SetClock(&Now, &time);
    adapter.SetSleeper(&Sleep, &time);

    size_t start = 0, lines = 0;
    while (start < input.size() && lines++ < kMaxLines) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        CheckLine(adapter, line);
        time.nowMs += kStepMs;
        adapter.Tick();
        std::vector<std::string> events;
        adapter.ReadEvents(0, &events);
    }
    return 0;
}
