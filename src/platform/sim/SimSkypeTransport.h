// The client link in-process, for tests: the test plays the client. It
// decides who owns the client's name, how discoveries and commands are
// answered, delivers attach replies and notifications on the test's thread,
// and records everything that crosses the link in order.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/SkypeTransport.h"

namespace platform::sim {

class SimLog;

class SimSkypeTransport final : public ISkypeTransport {
public:
    explicit SimSkypeTransport(SimLog* platformLog = nullptr) : m_platformLog(platformLog) {}

    static constexpr char kLinkAddress[] = "/com/Skype/Client";

    // Hangs: no answer within the call's time-out (a late answer is no answer).
    enum class Peer { Answers, Hangs, Fails };

    // --- the simulated client and bus ---
    std::string clientOwner;              // "" = no client
    Peer discoverBehaviour = Peer::Answers;
    Peer commandBehaviour = Peer::Answers;
    bool defaultCommandAnswer = true;     // when no queued answer is left
    std::deque<bool> commandAnswers;      // answers for the next commands, in order
    bool failOpen = false;
    // Run while the program waits inside a discovery or a command, as a
    // client that calls back before it answers (the link serves such calls).
    std::function<void(const std::string& link)> onDiscover;
    std::function<void(const std::string& client, const std::string& text)> onCommand;

    // Delivers an attach reply or a notification from `sender`; the program
    // answers it with 1 (recorded as "answer <sender>").
    void DeliverAttach(const std::string& sender, uint32_t status);
    void DeliverNotify(const std::string& sender, const std::string& text);

    // What crossed the link: "discover <link>", "command <client> <text>",
    // "answer <sender>", "open", "close".
    std::vector<std::string> log;
    int Count(const std::string& prefix) const;
    std::vector<std::string> Commands() const;  // the texts sent, in order
    void ClearLog() { log.clear(); }

    // --- ISkypeTransport ---
    bool Open(ISkypeLinkHandler& handler) override;
    void Close() override;
    bool IsOpen() const override { return m_handler != nullptr; }
    std::string LinkAddress() const override { return m_handler ? kLinkAddress : ""; }
    std::string ClientOwner() override { return clientOwner; }
    DiscoverResult Discover(const std::string& link, uint32_t timeoutMs) override;
    CommandResult SendCommand(const std::string& client, const std::string& text) override;
    void AnswerNow() override;

private:
    struct Incoming {
        std::string sender;
        bool answered = false;
    };
    void Deliver(const std::string& sender, const std::function<void(ISkypeLinkHandler&)>& call);
    void Record(std::string entry);

    SimLog* m_platformLog;
    ISkypeLinkHandler* m_handler = nullptr;
    std::vector<Incoming> m_incoming;  // innermost last
};

}  // namespace platform::sim
