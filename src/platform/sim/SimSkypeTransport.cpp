/*
 * Plays the client side of the link in-process. Open stores the program's handler, and Discover
 * and SendCommand answer according to the behaviours the test set. Every crossing is recorded in
 * the transport's own log and, with a prefix, in the shared platform log. Incoming calls are
 * delivered synchronously through Deliver, which keeps a stack of pending calls so that a handler
 * can answer early with AnswerNow and nested deliveries answer their own sender.
 */
#include "platform/sim/SimSkypeTransport.h"

#include "platform/Clock.h"
#include "platform/sim/SimLog.h"

namespace platform::sim {

void SimSkypeTransport::DeliverAttach(const std::string& sender, uint32_t status)
{
    Deliver(sender, [&](ISkypeLinkHandler& h) { h.OnAttach(sender, status); });
}

void SimSkypeTransport::DeliverNotify(const std::string& sender, const std::string& text)
{
    Deliver(sender, [&](ISkypeLinkHandler& h) { h.OnNotify(sender, text); });
}

// The pushed entry is answered at most once: if the handler already called AnswerNow, the
// AnswerNow after the call does nothing, so the log shows one answer per delivery. A delivery made
// from inside the handler pushes and pops its own entry on top of this one.
void SimSkypeTransport::Deliver(const std::string& sender, const std::function<void(ISkypeLinkHandler&)>& call)
{
    // No link object: the call finds nobody and is not answered.
    if (!m_handler) return;
    m_incoming.push_back({sender, false});
    call(*m_handler);
    AnswerNow();
    m_incoming.pop_back();
}

void SimSkypeTransport::Record(std::string entry)
{
    if (m_platformLog) m_platformLog->Add("Skype " + entry);
    log.push_back(std::move(entry));
}

void SimSkypeTransport::AnswerNow()
{
    if (m_incoming.empty() || m_incoming.back().answered) return;
    m_incoming.back().answered = true;
    Record("answer " + m_incoming.back().sender);
}

int SimSkypeTransport::Count(const std::string& prefix) const
{
    int n = 0;
    for (const auto& e : log)
        if (e.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

std::vector<std::string> SimSkypeTransport::Commands() const
{
    static const std::string kPrefix = "command ";
    std::vector<std::string> texts;
    for (const auto& e : log) {
        if (e.compare(0, kPrefix.size(), kPrefix) != 0) continue;
        // The client name ends at the first space after the prefix, so "command c1 GET X" gives
        // "GET X"; an entry with no further space gives an empty text.
        const size_t textStart = e.find(' ', kPrefix.size());
        texts.push_back(textStart == std::string::npos ? std::string() : e.substr(textStart + 1));
    }
    return texts;
}

bool SimSkypeTransport::Open(ISkypeLinkHandler& handler)
{
    if (failOpen) return false;
    m_handler = &handler;
    Record("open");
    return true;
}

void SimSkypeTransport::Close()
{
    if (!m_handler) return;
    m_handler = nullptr;
    Record("close");
}

DiscoverResult SimSkypeTransport::Discover(const std::string& link, uint32_t timeoutMs)
{
    Record("discover " + link);
    // When no client owns the name, the discovery succeeds with status 0 before any behaviour
    // applies, and onDiscover does not run.
    if (clientOwner.empty()) return {true, 0};  // nobody to answer
    switch (discoverBehaviour) {
    case Peer::Hangs:
        // A hanging peer spends the whole time-out through platform::Sleep before the time-out is
        // reported.
        platform::Sleep(timeoutMs);
        return {false, LINK_ERROR_TIMEOUT};
    case Peer::Fails:
        return {false, LINK_ERROR_GEN_FAILURE};
    case Peer::Answers:
        break;
    }
    if (onDiscover) onDiscover(link);
    return {true, 0};
}

CommandResult SimSkypeTransport::SendCommand(const std::string& client, const std::string& text)
{
    // An empty client is refused before recording and leaves no entry; a non-empty client that
    // does not own the name is recorded first and then refused.
    if (client.empty()) return CommandResult::NoClient;
    Record("command " + client + " " + text);
    if (client != clientOwner) return CommandResult::NoClient;  // the client has gone
    switch (commandBehaviour) {
    case Peer::Hangs:
        platform::Sleep(kCommandTimeoutMs);
        return CommandResult::TimedOut;
    case Peer::Fails:
        return CommandResult::Failed;
    case Peer::Answers:
        break;
    }
    if (onCommand) onCommand(client, text);
    // Queued answers are used up one per command that reaches this point; only an empty queue lets
    // defaultCommandAnswer decide. Hanging and failing commands leave the queue untouched.
    bool answer = defaultCommandAnswer;
    if (!commandAnswers.empty()) {
        answer = commandAnswers.front();
        commandAnswers.pop_front();
    }
    return answer ? CommandResult::Accepted : CommandResult::Refused;
}

}  // namespace platform::sim
