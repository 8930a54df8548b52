// The engine's control channel on any bytes: netstring framing, then each
// frame read as a message. The first byte chooses the chunk size the stream
// arrives in, since the reader must not depend on how reads cut it.
//
// What must hold:
//  1. The frames are the same whatever the chunk size (compared with the
//     stream fed whole), and a failed stream stays failed and gives nothing.
//  2. Each frame, framed again, reads back as itself.
//  3. A message is Invalid exactly when it says why; an event has a type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "sipclient/EngineProtocol.h"

namespace {

struct Read {
    std::vector<std::string> frames;
    bool failed = false;
};

Read ReadAll(std::string_view stream, size_t chunk)
{
    sipclient::NetstringReader reader;
    Read out;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
        reader.Feed(stream.substr(pos, chunk));
        while (auto frame = reader.Next()) out.frames.push_back(std::move(*frame));
    }
    out.failed = reader.Failed();
    if (out.failed) FUZZ_CHECK(!reader.Next().has_value(), "a failed reader gave a frame");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 17;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    // 1.
    const Read whole = ReadAll(stream, stream.size() ? stream.size() : 1);
    const Read cut = ReadAll(stream, chunk);
    FUZZ_CHECK(whole.failed == cut.failed, "failed whole %d, in chunks of %zu %d", whole.failed, chunk, cut.failed);
    FUZZ_CHECK(whole.frames == cut.frames, "%zu frames whole, %zu in chunks of %zu", whole.frames.size(),
               cut.frames.size(), chunk);

    for (const std::string& frame : whole.frames) {
        // 2.
        sipclient::NetstringReader again;
        again.Feed(sipclient::EncodeNetstring(frame));
        const std::optional<std::string> back = again.Next();
        FUZZ_CHECK(back && *back == frame, "a frame of %zu bytes did not read back", frame.size());

        // 3.
        const sipclient::EngineMessage message = sipclient::ParseEngineMessage(frame);
        const bool invalid = message.kind == sipclient::EngineMessage::Kind::Invalid;
        FUZZ_CHECK(invalid == !message.error.empty(), "kind %s, error \"%s\"", sipclient::ToString(message.kind),
                   message.error.c_str());
        if (message.kind == sipclient::EngineMessage::Kind::Event)
            FUZZ_CHECK(!message.type.empty(), "an event without a type");
    }
    return 0;
}
