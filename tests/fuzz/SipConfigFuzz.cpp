// krsip's configuration reader on any text.
//
// What must hold:
//  1. The reader answers: either a configuration, or an error naming why
//     (with its line where a line is to blame), never both and never neither.
//  2. A configuration it takes cannot reach the engine's files as more than
//     its own values: the account line is one line, and the engine's
//     configuration is whole lines with no carriage return.
//  3. Every dial target it gives is a SIP address: "+digits" through the
//     dial plan, one or two keys through the speed-dial table.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "sipclient/SipConfig.h"

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckTarget(const sipclient::SipConfig& config, std::string_view target)
{
    const auto uri = sipclient::DialTarget(config, target);
    if (!uri) return;
    FUZZ_CHECK(uri->starts_with("sip:") || uri->starts_with("sips:"), "target \"%.*s\" -> \"%s\"",
               static_cast<int>(target.size()), target.data(), uri->c_str());
    FUZZ_CHECK(!HasLineBreak(*uri), "target with a line break: \"%s\"", uri->c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sipclient::ConfigResult result = sipclient::ParseSipConfig(text);

    // 1.
    FUZZ_CHECK(result.ok == result.error.empty(), "ok %d, error \"%s\"", result.ok, result.error.c_str());
    if (!result.ok) return 0;

    // 2.
    const sipclient::SipConfig& config = result.config;
    const std::string account = sipclient::RenderAccountLine(config);
    FUZZ_CHECK(!account.empty() && account.back() == '\n' && !HasLineBreak(std::string_view(account).substr(0, account.size() - 1)),
               "account line \"%s\"", account.c_str());
    const sipclient::EngineAudio audio = sipclient::ChooseEngineAudio(config, "");
    const std::string engine = sipclient::RenderEngineConfig(config, audio, 4000);
    FUZZ_CHECK(!engine.empty() && engine.back() == '\n', "engine configuration not ended by a line break");
    FUZZ_CHECK(engine.find('\r') == std::string::npos, "carriage return in the engine configuration");

    // 3.
    CheckTarget(config, "+12345");
    for (const auto& [key, uri] : config.speedDial) CheckTarget(config, key);
    for (const char* key : {"0", "7", "07", "*5", "**"}) CheckTarget(config, key);
    return 0;
}
