// The heart of krsip: link commands become engine commands, engine events
// become link notifications, and the account's state decides whether the
// link may attach. No I/O here: what goes out goes through BridgeOutputs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sipclient/EngineProtocol.h"
#include "sipclient/SipConfig.h"

namespace sipclient {

// Attach statuses of the link.
inline constexpr uint32_t ATTACH_SUCCESS = 0;
inline constexpr uint32_t ATTACH_NOT_AVAILABLE = 3;
inline constexpr uint32_t ATTACH_API_AVAILABLE = 0x8001;

inline constexpr char kLoggedOutText[] = "CONNSTATUS LOGGEDOUT";
inline constexpr char kCallErrorText[] = "ERROR 11 call error";
inline constexpr char kInvalidCallIdText[] = "ERROR 101 invalid call id";

class BridgeOutputs {
public:
    virtual ~BridgeOutputs() = default;
    virtual void EngineCommand(const std::string& command, const std::string& params) = 0;
    virtual void Notify(const std::string& text) = 0;     // to the attached program
    virtual void Attach(uint32_t status) = 0;             // to the program that discovered
    virtual void Log(const std::string& line) = 0;
};

enum class AccountState { EngineDown, Registering, CanCall, CannotCall };
enum class CallDirection { Outgoing, Incoming };
const char* ToString(AccountState state);
const char* ToString(CallDirection direction);

// What became of a call, as the link reports it.
enum class CallEnd { Finished, Refused, Failed, Missed };
const char* ToString(CallEnd end);

struct CallRecord {
    int id = 0;
    CallDirection direction = CallDirection::Outgoing;
    std::string engineId;     // empty until the engine names it
    bool established = false;
    bool endedByUs = false;   // we hung up or declined
    bool hangUpWhenNamed = false;
    bool announced = false;   // the link has heard of it
};

// How the engine's close of a call reads on the link.
CallEnd MapCallClose(const CallRecord& call, std::string_view reason);

class CallBridge {
public:
    CallBridge(SipConfig config, BridgeOutputs& out);

    // Link side.
    bool HasProgram() const { return m_programKnown; }
    bool ProgramAttached() const { return m_attached; }
    // A discovery from the program: sends the attach reply (and, while the
    // account is refused, LOGGEDOUT after it); returns the status sent.
    uint32_t OnDiscover();
    // A command from the attached program; the answer to give.
    bool OnCommand(std::string_view text);
    // The program left the bus: calls placed or answered for it end.
    void OnProgramGone();

    // Engine side.
    void OnEngineUp();
    void OnEngineMessage(const EngineMessage& message);
    void OnEngineDown();
    // Ends every call (hang-up), for a clean exit.
    void HangUpAll();

    AccountState Account() const { return m_account; }
    const std::map<int, CallRecord>& Calls() const { return m_calls; }

private:
    struct PendingCommand {
        std::string command;
        std::string params;
        // Sent only when the command before it succeeded (a call chosen with
        // "callfind" and the action on it).
        bool needsPrevious = false;
        int callId = 0;  // the call a "dial" is for
    };

    void SetAccount(AccountState state);
    void OnEvent(const EngineMessage& event);
    void OnResponse(const EngineMessage& response);
    void OnRegInfo(std::string_view data);
    void Send(std::string command, std::string params = {}, bool needsPrevious = false, int callId = 0);
    void Pump();
    void ActOnCall(const CallRecord& call, const char* action);
    void HangUp(CallRecord& call);
    void EndCall(int id, CallEnd end);
    void NotifyStatus(int id, std::string_view status);
    CallRecord* FindByEngineId(std::string_view engineId);
    CallRecord* FindById(std::string_view id);
    int NewCallId();

    SipConfig m_config;
    BridgeOutputs& m_out;
    AccountState m_account = AccountState::EngineDown;
    bool m_programKnown = false;
    bool m_attached = false;
    int m_lastCallId = 0;
    std::map<int, CallRecord> m_calls;
    std::deque<int> m_unnamedOutgoing;     // dialled, not yet named by the engine
    std::deque<PendingCommand> m_queue;    // engine commands not yet sent
    std::optional<PendingCommand> m_inFlight;
    bool m_regInfoAsked = false;
};

}  // namespace sipclient
