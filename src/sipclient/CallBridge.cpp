/*
 * Translates between a program on the link side and a call engine on the other side. Program
 * commands become engine commands, and engine events become call status notifications, all through
 * BridgeOutputs. Calls are keyed by the bridge's own numeric ids, and each call gains an engine id
 * once the engine reports it. Engine commands wait in a queue with at most one in flight; each
 * response ends the in-flight command and sends the next one. Account state decides whether a
 * program may attach, and a call's end is reported only if its status was announced earlier.
 */
#include "sipclient/CallBridge.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace sipclient {

namespace {

constexpr int kMaxCallId = 9999999;  // ids stay within 7 characters

// Final answers that mean the called party (or its proxy) said no.
bool IsRefusal(int code) { return code == 486 || code == 600 || code == 603; }

// Reads a three-digit code at the start of a reason, followed by nothing or a space: "486 Busy
// Here" gives 486, while "4860" or "48" give 0.
int LeadingStatusCode(std::string_view reason)
{
    if (reason.size() < 3) return 0;
    int code = 0;
    const auto [ptr, ec] = std::from_chars(reason.data(), reason.data() + 3, code);
    if (ec != std::errc() || ptr != reason.data() + 3) return 0;
    if (reason.size() > 3 && reason[3] != ' ') return 0;
    return code;
}

const char* StatusWord(CallEnd end)
{
    switch (end) {
    case CallEnd::Finished: return "FINISHED";
    case CallEnd::Refused: return "REFUSED";
    case CallEnd::Failed: return "FAILED";
    case CallEnd::Missed: return "MISSED";
    }
    // Reached only for a value outside the enum.
    return "FAILED";
}

// The engine colours its registration table; the words are what count.
std::string StripEscapes(std::string_view s)
{
    // An escape character drops everything up to and including the next 'm', because continue
    // steps past it.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b') {
            while (i < s.size() && s[i] != 'm') ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

}  // namespace

const char* ToString(AccountState state)
{
    switch (state) {
    case AccountState::EngineDown: return "EngineDown";
    case AccountState::Registering: return "Registering";
    case AccountState::CanCall: return "CanCall";
    case AccountState::CannotCall: return "CannotCall";
    }
    return "?";
}

const char* ToString(CallDirection direction)
{
    return direction == CallDirection::Outgoing ? "Outgoing" : "Incoming";
}

const char* ToString(CallEnd end) { return StatusWord(end); }

// An established call always ends as Finished. An unanswered incoming call is Refused if we hung
// it up and Missed otherwise. An unanswered outgoing call we hung up is Finished; otherwise 486,
// 600 or 603 gives Refused and any other reason gives Failed.
CallEnd MapCallClose(const CallRecord& call, std::string_view reason)
{
    if (call.established) return CallEnd::Finished;
    if (call.direction == CallDirection::Incoming) return call.endedByUs ? CallEnd::Refused : CallEnd::Missed;
    if (call.endedByUs) return CallEnd::Finished;
    return IsRefusal(LeadingStatusCode(reason)) ? CallEnd::Refused : CallEnd::Failed;
}

CallBridge::CallBridge(SipConfig config, BridgeOutputs& out) : m_config(std::move(config)), m_out(out) {}

// ---- link side ---------------------------------------------------------------

uint32_t CallBridge::OnDiscover()
{
    m_programKnown = true;
    // A program may attach only while the account can call; otherwise it is told the link is not
    // available.
    m_attached = m_account == AccountState::CanCall;
    const uint32_t status = m_attached ? ATTACH_SUCCESS : ATTACH_NOT_AVAILABLE;
    m_out.Attach(status);
    // A program that comes after the registrar refused the account hears
    // it too, not only one that was there when it happened.
    if (m_account == AccountState::CannotCall) m_out.Notify(kLoggedOutText);
    return status;
}

bool CallBridge::OnCommand(std::string_view text)
{
    // Commands are rejected only while no program is attached; every other path accepts the
    // command, even when it does nothing.
    if (!m_attached) return false;

    if (text.starts_with("CALL ")) {
        const std::string_view target = text.substr(5);
        const std::optional<std::string> uri = DialTarget(m_config, target);
        if (!uri) {
            m_out.Log("no address for \"" + std::string(target) + "\" (dial plan or speed dial)");
            // An unroutable target creates no call record and only sends the call-error notice.
            m_out.Notify(kCallErrorText);
            return true;
        }
        const int id = NewCallId();
        CallRecord call;
        call.id = id;
        call.direction = CallDirection::Outgoing;
        m_calls[id] = call;
        m_unnamedOutgoing.push_back(id);
        NotifyStatus(id, "ROUTING");
        // The call has no engine id yet; it waits in m_unnamedOutgoing until an outgoing engine
        // event names it.
        Send("dial", *uri, false, id);
        return true;
    }

    constexpr std::string_view kSetCall = "SET CALL ";
    if (text.starts_with(kSetCall)) {
        const std::string_view rest = text.substr(kSetCall.size());
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return true;
        const std::string_view id = rest.substr(0, blank);
        const std::string_view what = rest.substr(blank + 1);
        // Other SET CALL properties are accepted silently.
        if (what != "STATUS INPROGRESS" && what != "STATUS FINISHED") return true;
        CallRecord* call = FindById(id);
        if (!call) {
            m_out.Notify(kInvalidCallIdText);
            return true;
        }
        if (what == "STATUS FINISHED") {
            HangUp(*call);
        } else if (call->direction == CallDirection::Incoming && !call->established && !call->endedByUs) {
            ActOnCall(*call, "accept");
        } else {
            m_out.Notify(kInvalidCallIdText);
        }
        return true;
    }
    return true;  // other commands are taken and do nothing
}

void CallBridge::OnProgramGone()
{
    m_programKnown = false;
    m_attached = false;
    for (auto& [id, call] : m_calls) {
        if (call.endedByUs) continue;
        // Outgoing and established calls are hung up; an incoming call still ringing is left as it
        // is.
        if (call.direction == CallDirection::Outgoing || call.established) {
            m_out.Log("the program left: ending call " + std::to_string(id));
            HangUp(call);
        }
    }
}

// ---- engine side -------------------------------------------------------------

void CallBridge::OnEngineUp()
{
    // Commands queued for the previous engine connection are discarded.
    m_queue.clear();
    m_inFlight.reset();
    // With no registrar configured, the account can call at once and no registration query is
    // sent.
    if (m_config.registrar.empty()) {
        SetAccount(AccountState::CanCall);
    } else {
        SetAccount(AccountState::Registering);
        // Events before the control connection are not seen: ask.
        Send("reginfo");
    }
}

void CallBridge::OnEngineDown()
{
    m_queue.clear();
    m_inFlight.reset();
    m_unnamedOutgoing.clear();
    // The ids are copied first because EndCall erases entries from m_calls. Each announced call is
    // reported as FAILED.
    std::vector<int> ids;
    for (const auto& [id, call] : m_calls) ids.push_back(id);
    for (int id : ids) EndCall(id, CallEnd::Failed);
    SetAccount(AccountState::EngineDown);
}

void CallBridge::HangUpAll()
{
    for (auto& [id, call] : m_calls)
        if (!call.endedByUs) HangUp(call);
}

void CallBridge::OnEngineMessage(const EngineMessage& message)
{
    switch (message.kind) {
    case EngineMessage::Kind::Event: OnEvent(message); break;
    case EngineMessage::Kind::Response: OnResponse(message); break;
    case EngineMessage::Kind::Invalid: m_out.Log("engine sent something unreadable: " + message.error); break;
    }
}

void CallBridge::OnResponse(const EngineMessage& response)
{
    // A response with no command in flight is ignored.
    if (!m_inFlight) return;
    const PendingCommand done = std::move(*m_inFlight);
    m_inFlight.reset();
    if (done.command == "reginfo") {
        OnRegInfo(response.data);
    } else if (done.command == "dial" && !response.ok) {
        m_out.Log("the engine could not dial call " + std::to_string(done.callId));
        m_unnamedOutgoing.erase(std::remove(m_unnamedOutgoing.begin(), m_unnamedOutgoing.end(), done.callId),
                                m_unnamedOutgoing.end());
        // The call may already have been ended by a close event.
        if (m_calls.count(done.callId)) EndCall(done.callId, CallEnd::Failed);
    } else if (!response.ok) {
        m_out.Log("engine command " + done.command + " failed");
        // The action meant for the call that was not found is dropped.
        if (!m_queue.empty() && m_queue.front().needsPrevious) m_queue.pop_front();
    }
    Pump();
}

void CallBridge::OnRegInfo(std::string_view data)
{
    const std::string text = StripEscapes(data);
    // A table with neither " OK " nor "ERR" leaves the account state unchanged.
    if (text.find(" OK ") != std::string::npos)
        SetAccount(AccountState::CanCall);
    else if (text.find("ERR") != std::string::npos)
        SetAccount(AccountState::CannotCall);
}

void CallBridge::OnEvent(const EngineMessage& event)
{
    const std::string& type = event.type;
    if (type == "REGISTER_OK") {
        SetAccount(AccountState::CanCall);
        return;
    }
    if (type == "REGISTER_FAIL") {
        m_out.Log("registration failed: " + event.param);
        SetAccount(AccountState::CannotCall);
        return;
    }
    if (event.callId.empty()) return;

    if (type == "CALL_INCOMING") {
        // A repeated incoming event for a known engine id is ignored.
        if (FindByEngineId(event.callId)) return;
        CallRecord call;
        call.id = NewCallId();
        call.direction = CallDirection::Incoming;
        call.engineId = event.callId;
        m_calls[call.id] = call;
        if (!m_attached) {
            // Nobody can answer it: the caller hears busy at once.
            m_out.Log("call " + std::to_string(call.id) + " declined: no program attached");
            // This call was never announced, so its later close sends no notification.
            HangUp(m_calls[call.id]);
            return;
        }
        NotifyStatus(call.id, "RINGING");
        return;
    }

    CallRecord* call = FindByEngineId(event.callId);
    // An outgoing event with an unknown engine id is matched to the oldest call that is still
    // unnamed, in dial order.
    if (!call && event.direction == "outgoing" && !m_unnamedOutgoing.empty()) {
        const int id = m_unnamedOutgoing.front();
        m_unnamedOutgoing.pop_front();
        call = &m_calls[id];
        call->engineId = event.callId;
        // A hang-up deferred while the call had no name is sent now, unless the call has already
        // closed.
        if (call->hangUpWhenNamed && type != "CALL_CLOSED") {
            call->hangUpWhenNamed = false;
            ActOnCall(*call, "hangup");
        }
    }
    if (!call) return;

    if (type == "CALL_ESTABLISHED") {
        // A repeated establish event sends no second INPROGRESS.
        if (call->established) return;
        call->established = true;
        NotifyStatus(call->id, "INPROGRESS");
    } else if (type == "CALL_CLOSED") {
        EndCall(call->id, MapCallClose(*call, event.param));
    }
}

// ---- helpers -----------------------------------------------------------------

void CallBridge::SetAccount(AccountState state)
{
    const AccountState old = m_account;
    if (old == state) return;
    m_account = state;
    m_out.Log(std::string("account: ") + ToString(old) + " -> " + ToString(state));
    // Any move to CanCall ends here, so the logout and detach below never run for it.
    if (state == AccountState::CanCall) {
        // Tell a program that was turned away that it may attach now.
        if (m_programKnown && !m_attached) m_out.Attach(ATTACH_API_AVAILABLE);
        return;
    }
    // For example, CanCall to Registering logs the program out and detaches it, while Registering
    // to EngineDown changes nothing for the program.
    if (old == AccountState::CanCall || state == AccountState::CannotCall) {
        if (m_programKnown) m_out.Notify(kLoggedOutText);
        m_attached = false;
    }
}

void CallBridge::Send(std::string command, std::string params, bool needsPrevious, int callId)
{
    m_queue.push_back({std::move(command), std::move(params), needsPrevious, callId});
    Pump();
}

void CallBridge::Pump()
{
    // Only one command is in flight at a time, and nothing is sent while the engine is down.
    if (m_inFlight || m_queue.empty() || m_account == AccountState::EngineDown) return;
    m_inFlight = std::move(m_queue.front());
    m_queue.pop_front();
    m_out.EngineCommand(m_inFlight->command, m_inFlight->params);
}

void CallBridge::ActOnCall(const CallRecord& call, const char* action)
{
    // The engine acts on its "current" call: choose it first, and act only
    // when it was found.
    Send("callfind", call.engineId);
    // Marked as needing the previous command, so a failed callfind drops this action in
    // OnResponse.
    Send(action, {}, true);
}

void CallBridge::HangUp(CallRecord& call)
{
    call.endedByUs = true;
    if (!call.engineId.empty()) {
        ActOnCall(call, "hangup");
    } else if (m_calls.size() == 1) {
        // Dialled but not yet named, and the only call: the engine's
        // current call is this one.
        Send("hangup");
    } else {
        // With other calls present, a plain hangup could hit the wrong call, so it is deferred
        // until the engine names this one.
        call.hangUpWhenNamed = true;
    }
}

void CallBridge::EndCall(int id, CallEnd end)
{
    m_unnamedOutgoing.erase(std::remove(m_unnamedOutgoing.begin(), m_unnamedOutgoing.end(), id),
                            m_unnamedOutgoing.end());
    const auto it = m_calls.find(id);
    if (it == m_calls.end()) return;
    const bool announced = it->second.announced;
    m_calls.erase(it);
    // The record is erased before notifying, so NotifyStatus cannot mark it again.
    if (announced) NotifyStatus(id, StatusWord(end));
}

void CallBridge::NotifyStatus(int id, std::string_view status)
{
    // The status is sent even if the id is no longer in the map.
    if (const auto it = m_calls.find(id); it != m_calls.end()) it->second.announced = true;
    m_out.Notify("CALL " + std::to_string(id) + " STATUS " + std::string(status));
}

CallRecord* CallBridge::FindByEngineId(std::string_view engineId)
{
    for (auto& [id, call] : m_calls)
        if (!call.engineId.empty() && call.engineId == engineId) return &call;
    return nullptr;
}

CallRecord* CallBridge::FindById(std::string_view id)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (ec != std::errc() || ptr != id.data() + id.size()) return nullptr;
    const auto it = m_calls.find(value);
    // Only the exact decimal form matches: "015" parses to 15, but "15" is not "015", so the
    // lookup fails.
    if (it == m_calls.end() || std::to_string(value) != id) return nullptr;
    return &it->second;
}

int CallBridge::NewCallId()
{
    do {
        // Ids wrap from 9999999 back to 1 and skip any id still in use.
        m_lastCallId = m_lastCallId >= kMaxCallId ? 1 : m_lastCallId + 1;
    } while (m_calls.count(m_lastCallId));
    return m_lastCallId;
}

}  // namespace sipclient
