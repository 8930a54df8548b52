/*
 * Parses one control line into a verb and at most one argument, calls the matching adapter method,
 * and returns "ok", the status text or an "error: ..." message. ReadNumber checks the numeric
 * arguments of plug, fail and transfer-us against their ranges before they reach the adapter. The
 * caller learns success through the optional `ok` flag.
 */
#include "simadapter/ControlCommands.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "simadapter/Adapter.h"

namespace qzsim {

bool ReadNumber(const char* text, long min, long max, long* out)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets "0x10" read as 16 and "010" as 8. errno is cleared first, so a leftover value
    // cannot pass for the ERANGE that an overflow sets.
    const long v = std::strtol(text, &end, 0);
    // Input such as "12abc", or text with no digits at all, fails here. `*out` is left unchanged
    // on any failure.
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

std::string RunCommand(Adapter& adapter, const std::string& line, bool* ok)
{
    std::istringstream in(line);
    // A third word lands in `extra` and rejects the whole line before the verb is looked at, so
    // "plug 5 x" fails. An empty line leaves `verb` empty and ends in the unknown-command reply.
    std::string verb, a1, extra;
    in >> verb >> a1 >> extra;
    bool done = true;
    std::string reply = "ok";
    auto fail = [&](const std::string& why) {
        done = false;
        reply = "error: " + why;
    };
    long n = 0;
    if (!extra.empty()) {
        fail("too many arguments");
    } else if (verb == "lift") {
        adapter.Lift();
    } else if (verb == "hangup") {
        adapter.HangUp();
    } else if (verb == "dial") {
        if (a1.empty() || !adapter.Dial(a1)) fail("dial takes keys 0-9, *, #, A-D");
    } else if (verb == "key") {
        if (!adapter.PressKey(a1)) fail("unknown key; keys: 0-9 star hash func1 func2 enter back");
    } else if (verb == "pstn-ring") {
        if (a1 == "on" || a1 == "off") adapter.SetPstnRinging(a1 == "on");
        else fail("pstn-ring on|off");
    } else if (verb == "pstn-line") {
        if (a1 == "busy" || a1 == "idle") adapter.SetPstnLineBusy(a1 == "busy");
        else fail("pstn-line busy|idle");
    } else if (verb == "unplug") {
        if (a1.empty()) adapter.Unplug();
        else fail("unplug takes no argument");
    } else if (verb == "plug") {
        // With no argument, the adapter gets 0. A given number must lie in 1..0x7FFFFFFF so that
        // it fits the int32_t it is cast to.
        if (a1.empty()) adapter.Plug(0);
        else if (ReadNumber(a1.c_str(), 1, 0x7FFFFFFF, &n)) adapter.Plug(static_cast<int32_t>(n));
        else fail("plug [product number]");
    } else if (verb == "reset-chip") {
        adapter.ResetChip();
    } else if (verb == "fail") {
        // An absent argument reaches ReadNumber as an empty string, which fails, so a bare "fail"
        // gets the usage reply.
        if (ReadNumber(a1.c_str(), 0, 100, &n)) adapter.SetFailPercent(static_cast<uint32_t>(n));
        else fail("fail <percent 0-100>");
    } else if (verb == "transfer-us") {
        if (ReadNumber(a1.c_str(), 0, 1000000, &n)) adapter.SetTransferUs(static_cast<uint32_t>(n));
        else fail("transfer-us <microseconds>");
    } else if (verb == "status") {
        reply = adapter.StatusText();
        // The trailing line break of the status text is dropped, so this reply ends without one
        // like every other reply here.
        if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    } else {
        fail("unknown command '" + verb +
             "'; commands: lift hangup dial key pstn-ring pstn-line unplug plug reset-chip status fail transfer-us");
    }
    // `ok` may be null when the caller only wants the text.
    if (ok) *ok = done;
    return reply;
}

}  // namespace qzsim
