// The engine's control channel: netstring framing ("<length>:<bytes>,")
// around JSON objects. Commands go out as {"command","params","token"};
// responses ({"response":true,"ok","data","token"}) and events
// ({"event":true,"class","type","id","direction","param",...}) come back.
// Plain text in, plain values out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sipclient {

// Splits a byte stream into netstrings. A malformed or oversized frame puts
// the reader into a failed state: the stream cannot be resynchronised.
class NetstringReader {
public:
    static constexpr size_t kMaxFrame = 256 * 1024;  // bytes; the engine's events are < 4 KiB

    void Feed(std::string_view bytes);
    // The next complete frame, or nothing yet.
    std::optional<std::string> Next();
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    std::string m_buffer;
    size_t m_pos = 0;
    std::string m_error;
};

std::string EncodeNetstring(std::string_view payload);

struct EngineMessage {
    enum class Kind { Invalid, Response, Event };
    Kind kind = Kind::Invalid;
    // Event
    std::string type;       // "CALL_INCOMING", "REGISTER_OK", ...
    std::string eventClass; // "call", "register", ...
    std::string callId;     // the engine's call id (SIP Call-ID); may be empty
    std::string direction;  // "incoming" | "outgoing" | ""
    std::string peer;       // peer URI
    std::string param;
    // Response
    bool ok = false;
    std::string data;
    std::string token;
    std::string error;      // why it is Invalid
};

const char* ToString(EngineMessage::Kind kind);

EngineMessage ParseEngineMessage(std::string_view json);
std::string EncodeEngineCommand(std::string_view command, std::string_view params, std::string_view token);

}  // namespace sipclient
