/*
 * Frames and parses the engine's control channel: NetstringReader gathers socket bytes and hands
 * out whole frames one at a time, ParseEngineMessage turns each frame's JSON into an
 * EngineMessage, and EncodeEngineCommand builds framed JSON for the other direction. The reader
 * keeps one growing buffer with a read offset, so frames are copied out without shifting the
 * buffer on every call. Once the reader records an error, it ignores all further input. JSON
 * parsing never throws: bad input comes back as an Invalid message with the reason in error.
 */
#include "sipclient/EngineProtocol.h"

#include <nlohmann/json.hpp>

namespace sipclient {

namespace {

// Nine digits allow at most 999999999, which fits size_t, so the length cannot overflow before the
// kMaxFrame check.
constexpr size_t kMaxLengthDigits = 9;

// A field that is missing or not a string reads as empty, so callers cannot tell an absent field
// from an empty one.
std::string StringField(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool TrueField(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Some engine versions write "event":"true".
    return it->is_string() && it->get<std::string>() == "true";
}

}  // namespace

void NetstringReader::Feed(std::string_view bytes)
{
    if (Failed()) return;
    // When every byte has been consumed, the buffer is emptied before the new bytes are appended,
    // so a stream of whole frames never grows it.
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

std::optional<std::string> NetstringReader::Next()
{
    if (Failed()) return std::nullopt;
    const std::string_view rest = std::string_view(m_buffer).substr(m_pos);
    size_t length = 0;
    size_t i = 0;
    for (; i < rest.size() && rest[i] != ':'; ++i) {
        const char c = rest[i];
        // A non-digit, a tenth digit, or a second digit after a leading zero fails the stream; for
        // example "01:x," is rejected, while "0:," yields an empty frame.
        if (c < '0' || c > '9' || i >= kMaxLengthDigits || (i == 1 && rest[0] == '0')) {
            m_error = "bad netstring length";
            return std::nullopt;
        }
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (i == rest.size()) return std::nullopt;  // length not complete yet
    if (i == 0) {
        m_error = "netstring without a length";
        return std::nullopt;
    }
    if (length > kMaxFrame) {
        m_error = "netstring of " + std::to_string(length) + " bytes is too long";
        return std::nullopt;
    }
    // This needs the length digits, ':', the body and ','; for "5:hello," that is 1+1+5+1 = 8
    // bytes. Nothing is consumed while waiting, so the length is parsed again on the next call.
    if (rest.size() < i + 1 + length + 1) return std::nullopt;  // body not complete yet
    if (rest[i + 1 + length] != ',') {
        m_error = "netstring not ended by ','";
        return std::nullopt;
    }
    std::string frame(rest.substr(i + 1, length));
    m_pos += i + 1 + length + 1;
    // Consumed bytes are erased only once more than 64 KiB have piled up, so the erase costs
    // little per frame.
    if (m_pos > 64 * 1024) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    return frame;
}

std::string EncodeNetstring(std::string_view payload)
{
    std::string out = std::to_string(payload.size());
    out += ':';
    out += payload;
    out += ',';
    return out;
}

const char* ToString(EngineMessage::Kind kind)
{
    switch (kind) {
    case EngineMessage::Kind::Invalid: return "Invalid";
    case EngineMessage::Kind::Response: return "Response";
    case EngineMessage::Kind::Event: return "Event";
    }
    return "?";
}

EngineMessage ParseEngineMessage(std::string_view json)
{
    EngineMessage message;
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) {
        message.error = "not JSON";
        return message;
    }
    if (!object.is_object()) {
        message.error = "not a JSON object";
        return message;
    }
    // A frame flagged as both a response and an event is taken as a response. ok counts only a
    // JSON true, so the string "true" reads as false.
    if (TrueField(object, "response")) {
        message.kind = EngineMessage::Kind::Response;
        const auto ok = object.find("ok");
        message.ok = ok != object.end() && ok->is_boolean() && ok->get<bool>();
        message.data = StringField(object, "data");
        message.token = StringField(object, "token");
        return message;
    }
    if (TrueField(object, "event")) {
        message.kind = EngineMessage::Kind::Event;
        message.type = StringField(object, "type");
        message.eventClass = StringField(object, "class");
        message.callId = StringField(object, "id");
        message.direction = StringField(object, "direction");
        message.peer = StringField(object, "peeruri");
        message.param = StringField(object, "param");
        if (message.type.empty()) {
            message.kind = EngineMessage::Kind::Invalid;
            message.error = "event without a type";
        }
        return message;
    }
    message.error = "neither a response nor an event";
    return message;
}

std::string EncodeEngineCommand(std::string_view command, std::string_view params, std::string_view token)
{
    nlohmann::json object = {{"command", std::string(command)}, {"token", std::string(token)}};
    if (!params.empty()) object["params"] = std::string(params);
    // Invalid UTF-8 is replaced rather than thrown on.
    return EncodeNetstring(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace sipclient
