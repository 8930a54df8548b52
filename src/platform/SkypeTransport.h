// The link with the VoIP client as the logic sees it: discovery, attach
// replies, command texts and notification texts. Addresses are the peers'
// unique bus names, kept as text and compared exactly; "" means none.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The logic's side of the link. Both calls arrive on the thread that opened
// the link (the main window's), also while that thread waits inside
// Discover or SendCommand. The answer to the peer is 1 in every case; it
// goes out when the handler returns, or earlier through AnswerNow.
class ISkypeLinkHandler {
public:
    virtual ~ISkypeLinkHandler() = default;
    virtual void OnAttach(const std::string& sender, uint32_t status) = 0;
    // `text` is the notification up to its first zero byte.
    virtual void OnNotify(const std::string& sender, const std::string& text) = 0;
};

// Error codes of a failed discovery, shown to the user in hexadecimal. They
// keep the classic desktop values so that reports read the same.
inline constexpr uint32_t LINK_ERROR_TIMEOUT = 0x5B4;       // 1460: the client did not answer in time
inline constexpr uint32_t LINK_ERROR_GEN_FAILURE = 0x1F;    // 31: any other failure of the call
inline constexpr uint32_t LINK_ERROR_NOT_CONNECTED = 0x8CA; // 2250: no bus connection

// How a command ended. Only a refusal or a client that has gone calls for a
// new discovery and a resend; a late answer may still come, so a time-out
// must not be taken for a refusal (the command would be carried out twice).
enum class CommandResult {
    Accepted,   // the client took it
    Refused,    // the client answered false
    NoClient,   // nobody at that address (none yet, or the client has gone)
    TimedOut,   // no answer within kCommandTimeoutMs
    Failed,     // any other failure of the call
};

struct DiscoverResult {
    bool ok = false;
    uint32_t errorCode = 0;  // when !ok
};

inline constexpr uint32_t kDiscoverTimeoutMs = 2000;
// How long a command waits for the client's answer (a hung client must not
// freeze the program for long).
inline constexpr uint32_t kCommandTimeoutMs = 5000;

class ISkypeTransport {
public:
    virtual ~ISkypeTransport() = default;

    // Publishes the program's link object; from now on incoming attach
    // replies and notifications reach `handler` on the calling thread.
    // False when the link object could not be published.
    virtual bool Open(ISkypeLinkHandler& handler) = 0;
    // Withdraws the link object; no handler call follows.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The link object's address while it is published, "" otherwise.
    virtual std::string LinkAddress() const = 0;

    // Address of the client's main window: the current owner of the client's
    // well-known name, "" when it has none.
    virtual std::string ClientOwner() = 0;

    // Broadcasts the discovery, carrying `link` (the link object's address,
    // "" when there is none), to the client, waiting at most `timeoutMs`.
    // No client at all is not a failure (nobody to answer). Incoming calls
    // are served meanwhile.
    virtual DiscoverResult Discover(const std::string& link, uint32_t timeoutMs) = 0;

    // Sends one zero-terminated command text to `client` and waits for its
    // answer. NoClient at once when `client` is "". Incoming calls are
    // served meanwhile.
    virtual CommandResult SendCommand(const std::string& client, const std::string& text) = 0;

    // Answers the incoming call now being handled with 1, before the handler
    // sends or plays anything. Nothing when there is none or it is answered.
    virtual void AnswerNow() = 0;
};

}  // namespace platform
