/*
 * Drives CallBridge through its whole life without a real engine or program: tests feed it engine
 * events and responses by hand and check the commands it sends the engine, the notifications the
 * program receives and the attach statuses. Recorder captures all of these, and a command in
 * flight is answered only when a test calls Answer, so each test decides when the engine replies.
 * Calls get bridge numbers counting up from 1 in the order the bridge learns of them, while the
 * engine names calls with its own string ids. To act on a named call, the bridge first sends
 * "callfind" with the engine id and sends the action only after that command's response. The
 * registrar fixture checks that attaching and commands depend on the account's registration.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sipclient/CallBridge.h"

using namespace sipclient;

namespace {

// Records what the bridge sends; answers the engine's commands only when
// the test says so.
class Recorder final : public BridgeOutputs {
public:
    // Joins command and params with one space, or gives the command alone when params is empty, so
    // expectations read as single strings such as "dial sip:...".
    void EngineCommand(const std::string& command, const std::string& params) override
    {
        engine.push_back(params.empty() ? command : command + " " + params);
    }
    void Notify(const std::string& text) override { notes.push_back(text); }
    void Attach(uint32_t status) override { attaches.push_back(status); }
    // Log lines are dropped; no test checks them.
    void Log(const std::string&) override {}

    std::vector<std::string> engine;
    std::vector<std::string> notes;
    std::vector<uint32_t> attaches;
};

// param defaults to empty; for CALL_CLOSED it carries the reason that decides the call's final
// status.
EngineMessage Event(const char* type, const char* id, const char* direction, const char* param = "")
{
    EngineMessage e;
    e.kind = EngineMessage::Kind::Event;
    e.type = type;
    e.callId = id;
    e.direction = direction;
    e.param = param;
    return e;
}

EngineMessage Response(bool ok, const char* data = "")
{
    EngineMessage r;
    r.kind = EngineMessage::Kind::Response;
    r.ok = ok;
    r.data = data;
    return r;
}

SipConfig DirectConfig()
{
    SipConfig c;
    c.aor = "sip:alice@127.0.0.1";
    c.numberTemplate = "sip:{number}@127.0.0.1:5070";
    c.speedDial["7"] = "sip:bob@127.0.0.1:5070";
    return c;
}

class CallBridgeTest : public ::testing::Test {
protected:
    // out is declared before bridge, so it is constructed first, and the bridge is handed a
    // reference to it.
    explicit CallBridgeTest(SipConfig config = DirectConfig()) : bridge(std::move(config), out) {}

    // Engine up, program discovered and attached.
    void Attached()
    {
        bridge.OnEngineUp();
        ASSERT_EQ(bridge.OnDiscover(), ATTACH_SUCCESS);
        // Assigning a fresh Recorder clears what startup and discovery recorded but keeps the same
        // object the bridge refers to.
        out = Recorder();
    }
    // Answers the engine's command in flight.
    void Answer(bool ok = true, const char* data = "") { bridge.OnEngineMessage(Response(ok, data)); }

    Recorder out;
    CallBridge bridge;
};

}  // namespace

TEST_F(CallBridgeTest, OutgoingCallAnsweredAndHungUpByUs)
{
    Attached();
    // ROUTING is notified at once, before the engine has answered the dial.
    EXPECT_TRUE(bridge.OnCommand("CALL +4930"));
    EXPECT_EQ(out.notes, (std::vector<std::string>{"CALL 1 STATUS ROUTING"}));
    EXPECT_EQ(out.engine, (std::vector<std::string>{"dial sip:4930@127.0.0.1:5070"}));
    Answer();
    bridge.OnEngineMessage(Event("CALL_RINGING", "abc", "outgoing"));
    bridge.OnEngineMessage(Event("CALL_ESTABLISHED", "abc", "outgoing"));
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS INPROGRESS");
    // Hanging up a named call starts with callfind for its engine id "abc"; "hangup" goes out only
    // after that response.
    EXPECT_TRUE(bridge.OnCommand("SET CALL 1 STATUS FINISHED"));
    EXPECT_EQ(out.engine.back(), "callfind abc");
    Answer();
    EXPECT_EQ(out.engine.back(), "hangup");
    bridge.OnEngineMessage(Event("CALL_CLOSED", "abc", "outgoing", "Connection reset by user"));
    Answer();
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS FINISHED");
    // Once the call is closed and the last response is in, no record of it remains.
    EXPECT_TRUE(bridge.Calls().empty());
}

TEST_F(CallBridgeTest, OutgoingEndsAsTheFarEndSays)
{
    Attached();
    struct Case {
        bool established;
        const char* reason;
        const char* status;
    };
    // After establishment, any close is FINISHED. Before it, 486, 603 and 600 give REFUSED, and
    // other codes and plain text give FAILED. "4860 odd" shows that the code has to match as a
    // whole, not as a prefix.
    const Case cases[] = {
        {true, "Connection reset by peer", "FINISHED"},
        {false, "486 Busy Here", "REFUSED"},
        {false, "603 Decline", "REFUSED"},
        {false, "600 Busy Everywhere", "REFUSED"},
        {false, "404 Not Found", "FAILED"},
        {false, "480 Temporarily Unavailable", "FAILED"},
        {false, "Connection timed out", "FAILED"},
        {false, "4860 odd", "FAILED"},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        const std::string engineId = "e" + std::to_string(id);
        // Each case places a new call, so the bridge number in the expected note runs 1 to 8.
        bridge.OnCommand("CALL 7");
        Answer();
        // A fresh engine id in CALL_PROGRESS names the outgoing call that is waiting for one.
        bridge.OnEngineMessage(Event("CALL_PROGRESS", engineId.c_str(), "outgoing"));
        if (c.established) bridge.OnEngineMessage(Event("CALL_ESTABLISHED", engineId.c_str(), "outgoing"));
        bridge.OnEngineMessage(Event("CALL_CLOSED", engineId.c_str(), "outgoing", c.reason));
        EXPECT_EQ(out.notes.back(), "CALL " + std::to_string(id) + " STATUS " + c.status) << c.reason;
    }
}

TEST_F(CallBridgeTest, IncomingCallAnsweredThenCancelledAndDeclined)
{
    Attached();
    bridge.OnEngineMessage(Event("CALL_INCOMING", "in1", "incoming"));
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS RINGING");
    // Answering is a status change to INPROGRESS, sent as callfind and then accept.
    EXPECT_TRUE(bridge.OnCommand("SET CALL 1 STATUS INPROGRESS"));
    EXPECT_EQ(out.engine, (std::vector<std::string>{"callfind in1"}));
    Answer();
    EXPECT_EQ(out.engine.back(), "accept");
    Answer();
    bridge.OnEngineMessage(Event("CALL_ESTABLISHED", "in1", "incoming"));
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS INPROGRESS");

    // A second call while the first is up is reported; declining it refuses it.
    bridge.OnEngineMessage(Event("CALL_INCOMING", "in2", "incoming"));
    EXPECT_EQ(out.notes.back(), "CALL 2 STATUS RINGING");
    bridge.OnCommand("SET CALL 2 STATUS FINISHED");
    // Two responses are needed: one for the callfind and one for the action that follows it.
    Answer();
    Answer();
    // The bridge ended this unanswered call, so it counts as REFUSED whatever the engine's reason
    // text says.
    bridge.OnEngineMessage(Event("CALL_CLOSED", "in2", "incoming", "Rejected by user"));
    EXPECT_EQ(out.notes.back(), "CALL 2 STATUS REFUSED");

    // A third, given up by its caller before anyone answered: missed.
    bridge.OnEngineMessage(Event("CALL_INCOMING", "in3", "incoming"));
    // The caller gave up before anyone answered and nothing was done by us, so the call is MISSED.
    bridge.OnEngineMessage(Event("CALL_CLOSED", "in3", "incoming", "Request terminated"));
    EXPECT_EQ(out.notes.back(), "CALL 3 STATUS MISSED");

    bridge.OnEngineMessage(Event("CALL_CLOSED", "in1", "incoming", "Connection reset by peer"));
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS FINISHED");
}

TEST_F(CallBridgeTest, AnActionIsDroppedWhenItsCallIsGone)
{
    Attached();
    bridge.OnEngineMessage(Event("CALL_INCOMING", "in1", "incoming"));
    bridge.OnCommand("SET CALL 1 STATUS INPROGRESS");
    ASSERT_EQ(out.engine.back(), "callfind in1");
    // The caller gave up meanwhile: "accept" must not reach another call.
    bridge.OnEngineMessage(Event("CALL_CLOSED", "in1", "incoming", "Request terminated"));
    // The callfind fails after the call is already gone, so nothing else is sent and the engine
    // list still holds only the callfind.
    Answer(false, "call not found");
    EXPECT_EQ(out.engine.back(), "callfind in1");
    EXPECT_EQ(out.engine.size(), 1u);
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS MISSED");
}

TEST_F(CallBridgeTest, BadCommandsAndIds)
{
    Attached();
    // An unknown speed-dial key and a number containing a space are both refused with
    // kCallErrorText, and nothing reaches the engine.
    bridge.OnCommand("CALL 9");  // no speed-dial entry
    EXPECT_EQ(out.notes.back(), kCallErrorText);
    bridge.OnCommand("CALL +49 30");
    EXPECT_EQ(out.notes.back(), kCallErrorText);
    EXPECT_TRUE(out.engine.empty());
    bridge.OnCommand("SET CALL 42 STATUS FINISHED");
    EXPECT_EQ(out.notes.back(), kInvalidCallIdText);
    // A leading zero is not read as call 1.
    bridge.OnCommand("SET CALL 01 STATUS INPROGRESS");
    EXPECT_EQ(out.notes.back(), kInvalidCallIdText);
    const size_t notes = out.notes.size();
    // An unknown command is still accepted (true) but adds no notification.
    EXPECT_TRUE(bridge.OnCommand("PING"));
    EXPECT_EQ(out.notes.size(), notes);
}

TEST_F(CallBridgeTest, HangingUpACallTheEngineHasNotNamedYet)
{
    Attached();
    bridge.OnCommand("CALL 7");
    Answer();
    bridge.OnCommand("SET CALL 1 STATUS FINISHED");
    // The engine has not named call 1 yet, but it is the only call, so hangup goes out directly
    // without a callfind.
    EXPECT_EQ(out.engine.back(), "hangup");  // the only call is the engine's current one
    Answer();
    bridge.OnEngineMessage(Event("CALL_CLOSED", "x1", "outgoing", "Connection reset by user"));
    EXPECT_EQ(out.notes.back(), "CALL 1 STATUS FINISHED");

    // With another call present it waits for the name.
    bridge.OnEngineMessage(Event("CALL_INCOMING", "in1", "incoming"));
    bridge.OnCommand("CALL 7");
    Answer();
    // Call 2 is the incoming one and call 3 the new outgoing one. Its hangup waits, so the last
    // command sent is still the dial.
    bridge.OnCommand("SET CALL 3 STATUS FINISHED");
    EXPECT_EQ(out.engine.back(), "dial sip:bob@127.0.0.1:5070");
    bridge.OnEngineMessage(Event("CALL_RINGING", "out3", "outgoing"));
    // Once CALL_RINGING names the call, the deferred hangup starts with callfind.
    EXPECT_EQ(out.engine.back(), "callfind out3");
}

TEST_F(CallBridgeTest, CommandsOnlyWhileAttached)
{
    bridge.OnEngineUp();
    // Before discovery the bridge refuses commands and returns false.
    EXPECT_FALSE(bridge.OnCommand("CALL 7"));  // no discovery yet
    EXPECT_TRUE(out.engine.empty());
    bridge.OnDiscover();
    EXPECT_TRUE(bridge.OnCommand("CALL 7"));
}

TEST_F(CallBridgeTest, IncomingWithoutAProgramIsDeclinedSilently)
{
    bridge.OnEngineUp();
    bridge.OnEngineMessage(Event("CALL_INCOMING", "in1", "incoming"));
    // With no program attached, an incoming call is looked up and hung up, and the program is
    // never notified.
    EXPECT_EQ(out.engine, (std::vector<std::string>{"callfind in1"}));
    Answer();
    EXPECT_EQ(out.engine.back(), "hangup");
    bridge.OnEngineMessage(Event("CALL_CLOSED", "in1", "incoming", "Rejected"));
    EXPECT_TRUE(out.notes.empty());
}

TEST_F(CallBridgeTest, EngineDeathFailsCallsAndLogsOut)
{
    Attached();
    bridge.OnCommand("CALL 7");
    Answer();
    bridge.OnEngineMessage(Event("CALL_ESTABLISHED", "a", "outgoing"));
    bridge.OnEngineMessage(Event("CALL_INCOMING", "b", "incoming"));
    // Every live call is reported FAILED in bridge-number order, then kLoggedOutText, and the
    // program is detached.
    bridge.OnEngineDown();
    EXPECT_EQ(out.notes, (std::vector<std::string>{"CALL 1 STATUS ROUTING", "CALL 1 STATUS INPROGRESS",
                                                   "CALL 2 STATUS RINGING", "CALL 1 STATUS FAILED",
                                                   "CALL 2 STATUS FAILED", kLoggedOutText}));
    EXPECT_FALSE(bridge.ProgramAttached());
    EXPECT_FALSE(bridge.OnCommand("CALL 7"));
    // Back up: the program is told it may attach again.
    bridge.OnEngineUp();
    // When the engine comes back, Attach with ATTACH_API_AVAILABLE invites the program to discover
    // again.
    EXPECT_EQ(out.attaches, (std::vector<uint32_t>{ATTACH_API_AVAILABLE}));
    EXPECT_EQ(bridge.OnDiscover(), ATTACH_SUCCESS);
}

TEST_F(CallBridgeTest, TheProgramLeavingEndsItsCalls)
{
    Attached();
    bridge.OnCommand("CALL 7");  // placed for it
    Answer();
    bridge.OnEngineMessage(Event("CALL_ESTABLISHED", "out", "outgoing"));
    bridge.OnEngineMessage(Event("CALL_INCOMING", "ans", "incoming"));  // answered for it
    bridge.OnCommand("SET CALL 2 STATUS INPROGRESS");
    Answer();
    Answer();
    bridge.OnEngineMessage(Event("CALL_ESTABLISHED", "ans", "incoming"));
    bridge.OnEngineMessage(Event("CALL_INCOMING", "ring", "incoming"));  // only ringing
    out.engine.clear();
    // Only the two established calls are hung up, each by callfind then hangup. Nothing is sent
    // for "ring", which was only ringing.
    bridge.OnProgramGone();
    Answer();
    Answer();
    Answer();
    EXPECT_EQ(out.engine, (std::vector<std::string>{"callfind out", "hangup", "callfind ans", "hangup"}));
    EXPECT_FALSE(bridge.ProgramAttached());
}

namespace {

class RegisteredBridgeTest : public CallBridgeTest {
protected:
    static SipConfig WithRegistrar()
    {
        SipConfig c = DirectConfig();
        // Setting a registrar makes the bridge ask the engine for registration state and attach
        // only while registered.
        c.registrar = "127.0.0.1:5071";
        return c;
    }
    RegisteredBridgeTest() : CallBridgeTest(WithRegistrar()) {}
};

}  // namespace

TEST_F(RegisteredBridgeTest, AttachesOnlyWhileRegistered)
{
    bridge.OnEngineUp();
    EXPECT_EQ(out.engine, (std::vector<std::string>{"reginfo"}));
    // The reply's status column is neither OK nor ERR, so the account stays Registering. Compare
    // the OK and ERR replies below.
    Answer(true, "\n--- User Agents (1) ---\n> sip:alice@x  \x1b[33mzzz\x1b[;m  Expires 0s\n");
    EXPECT_EQ(bridge.Account(), AccountState::Registering);
    // While not registered, discovery gets ATTACH_NOT_AVAILABLE, which is also recorded as an
    // Attach, and commands are refused.
    EXPECT_EQ(bridge.OnDiscover(), ATTACH_NOT_AVAILABLE);
    EXPECT_FALSE(bridge.OnCommand("CALL 7"));
    bridge.OnEngineMessage(Event("REGISTER_OK", "", ""));
    // The first REGISTER_OK sends ATTACH_API_AVAILABLE after the earlier refusal.
    EXPECT_EQ(out.attaches, (std::vector<uint32_t>{ATTACH_NOT_AVAILABLE, ATTACH_API_AVAILABLE}));
    EXPECT_EQ(bridge.OnDiscover(), ATTACH_SUCCESS);
    bridge.OnEngineMessage(Event("REGISTER_OK", "", ""));  // a renewal changes nothing
    // The third entry comes from the discovery above. The renewal adds nothing.
    EXPECT_EQ(out.attaches,
              (std::vector<uint32_t>{ATTACH_NOT_AVAILABLE, ATTACH_API_AVAILABLE, ATTACH_SUCCESS}));
    EXPECT_TRUE(out.notes.empty());

    bridge.OnEngineMessage(Event("REGISTER_FAIL", "", "", "403 Forbidden"));
    // Losing registration while attached notifies kLoggedOutText once.
    EXPECT_EQ(out.notes, (std::vector<std::string>{kLoggedOutText}));
    EXPECT_FALSE(bridge.OnCommand("CALL 7"));
    // A program discovering now is turned away and told why.
    EXPECT_EQ(bridge.OnDiscover(), ATTACH_NOT_AVAILABLE);
    EXPECT_EQ(out.attaches.back(), ATTACH_NOT_AVAILABLE);
    EXPECT_EQ(out.notes, (std::vector<std::string>{kLoggedOutText, kLoggedOutText}));
    bridge.OnEngineMessage(Event("REGISTER_FAIL", "", "", "403 Forbidden"));
    EXPECT_EQ(out.notes.size(), 2u);  // a retry that fails again says nothing new
}

TEST_F(RegisteredBridgeTest, RegistrationSeenBeforeTheControlConnection)
{
    bridge.OnEngineUp();
    Answer(true, "\n--- User Agents (1) ---\n> sip:alice@x  \x1b[32mOK \x1b[;m  Expires 3600s\n");
    EXPECT_EQ(bridge.Account(), AccountState::CanCall);
    // reginfo is asked again after each engine start, and its new answer replaces the earlier
    // account state.
    bridge.OnEngineDown();
    bridge.OnEngineUp();
    Answer(true, "\n--- User Agents (1) ---\n> sip:alice@x  \x1b[31mERR\x1b[;m  Expires 0s\n");
    EXPECT_EQ(bridge.Account(), AccountState::CannotCall);
}

TEST(CallClose, Mapping)
{
    CallRecord in;
    in.direction = CallDirection::Incoming;
    // For an incoming call only endedByUs and established decide the result; even "486 Busy Here"
    // gives Missed. An outgoing call ended by us is Finished even with a 487 reason.
    EXPECT_EQ(MapCallClose(in, "486 Busy Here"), CallEnd::Missed);
    in.endedByUs = true;
    EXPECT_EQ(MapCallClose(in, ""), CallEnd::Refused);
    in.established = true;
    EXPECT_EQ(MapCallClose(in, ""), CallEnd::Finished);
    CallRecord out;
    out.endedByUs = true;
    EXPECT_EQ(MapCallClose(out, "487 Request Terminated"), CallEnd::Finished);
}
