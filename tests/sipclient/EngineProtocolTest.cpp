/*
 * Checks the wire layer between the client and its engine. Netstrings ("length:payload,") are
 * split out of a byte stream however it arrives, JSON text is read into EngineMessage as event,
 * response or invalid, and commands are encoded as one JSON object per frame. Broken framing fails
 * the reader for good, while an incomplete frame just waits for more bytes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sipclient/EngineProtocol.h"

using namespace sipclient;

TEST(Netstring, SplitsFramesWhateverTheChunks)
{
    const std::string stream = EncodeNetstring("{\"a\":1}") + EncodeNetstring("") + EncodeNetstring("xyz");
    // Chunk sizes run from one byte to the whole stream, so frame boundaries fall inside the
    // length prefix, on the colon and on the comma.
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        NetstringReader reader;
        std::vector<std::string> frames;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.Feed(std::string_view(stream).substr(at, chunk));
            while (auto frame = reader.Next()) frames.push_back(*frame);
        }
        ASSERT_FALSE(reader.Failed()) << reader.Error();
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0], "{\"a\":1}");
        EXPECT_EQ(frames[1], "");
        EXPECT_EQ(frames[2], "xyz");
    }
}

TEST(Netstring, BrokenStreamsFail)
{
    // These cover a non-digit length, an empty length, a missing comma, a leading zero, a negative
    // length, too many digits and an oversized declared length. The last two fail as soon as the
    // prefix is read, before any payload arrives.
    const char* bad[] = {"x:abc,", ":abc,", "3:abcd", "03:abc,", "-1:a,", "1234567890:", "999999:"};
    for (const char* text : bad) {
        NetstringReader reader;
        reader.Feed(text);
        EXPECT_FALSE(reader.Next().has_value()) << text;
        EXPECT_TRUE(reader.Failed()) << text;
        // Once failed, the reader stays failed, so a valid frame fed afterwards is never returned.
        reader.Feed("3:abc,");  // no recovery
        EXPECT_FALSE(reader.Next().has_value());
    }
    NetstringReader partial;
    // An incomplete frame is neither returned nor treated as an error.
    partial.Feed("12:abc");
    EXPECT_FALSE(partial.Next().has_value());
    EXPECT_FALSE(partial.Failed());
}

TEST(EngineMessage, ReadsEventsAndResponses)
{
    const EngineMessage closed = ParseEngineMessage(
        R"({"event":true,"type":"CALL_CLOSED","class":"call","accountaor":"sip:a@b","direction":"outgoing",)"
        R"("peeruri":"sip:bob@127.0.0.1:5070","id":"9e386698b422ac07","param":"486 Busy Here"})");
    EXPECT_EQ(closed.kind, EngineMessage::Kind::Event);
    EXPECT_EQ(closed.type, "CALL_CLOSED");
    EXPECT_EQ(closed.eventClass, "call");
    EXPECT_EQ(closed.callId, "9e386698b422ac07");
    EXPECT_EQ(closed.direction, "outgoing");
    EXPECT_EQ(closed.peer, "sip:bob@127.0.0.1:5070");
    EXPECT_EQ(closed.param, "486 Busy Here");

    // "event" given as the string "true" still marks an event.
    const EngineMessage stringTrue = ParseEngineMessage(R"({"event":"true","type":"REGISTER_OK","class":"register"})");
    EXPECT_EQ(stringTrue.kind, EngineMessage::Kind::Event);

    const EngineMessage response = ParseEngineMessage(R"({"response":true,"ok":false,"data":"call not found","token":"7"})");
    EXPECT_EQ(response.kind, EngineMessage::Kind::Response);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.data, "call not found");
    EXPECT_EQ(response.token, "7");

    // Rejected inputs include empty text, a non-object, an event without a type, an object that is
    // neither event nor response, truncated JSON, bytes that are not JSON, and a non-string type.
    const char* invalid[] = {"", "[1,2]", "{\"event\":true}", "{\"x\":1}", "{\"event\":true,\"type\":", "\xff\xfe",
                             "{\"event\":true,\"type\":7}"};
    for (const char* text : invalid)
        EXPECT_EQ(ParseEngineMessage(text).kind, EngineMessage::Kind::Invalid) << text;
}

TEST(EngineMessage, CommandsCarryAnyTextAsOneValue)
{
    // Quotes, braces and new lines in a parameter stay inside it.
    const std::string wire = EncodeEngineCommand("dial", "sip:x\"},\n{\"command\":\"quit\"@y", "3");
    NetstringReader reader;
    reader.Feed(wire);
    const std::optional<std::string> frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    // The hostile parameter yields exactly one frame, and after parsing it is still a single
    // "params" string.
    EXPECT_FALSE(reader.Next().has_value());
    const nlohmann::json object = nlohmann::json::parse(*frame);
    EXPECT_EQ(object.at("command"), "dial");
    EXPECT_EQ(object.at("params"), "sip:x\"},\n{\"command\":\"quit\"@y");
    EXPECT_EQ(object.at("token"), "3");

    NetstringReader second;
    second.Feed(EncodeEngineCommand("accept", "", "4"));
    const std::optional<std::string> accept = second.Next();
    ASSERT_TRUE(accept.has_value());
    // Empty params leaves the "params" key out entirely rather than sending an empty string.
    EXPECT_FALSE(nlohmann::json::parse(*accept).contains("params"));
}
