// The client's notifications, any text in any order, on the simulated
// platform; after each one the call state must still be consistent.
//
// Input: lines. The first character of a line says what happens:
//   N<text>  the client sends <text>
//   S<text>  another bus peer sends <text> (must change nothing)
//   C<text>  the client sends <text> while the program's next command is on
//            its way (a client that reports before it answers)
//   F        the client refuses the next command
//   H        the handset is lifted / put down (g_bOffHook flips)
//   P        the telephone goes to / leaves the PSTN line (g_bOnPstn flips)
//   R        readiness flips (g_bReady)
// Any other line is sent by the client whole.
//
// What must hold after every notification:
//  1. g_nCallState is one of the named states.
//  2. g_szCallId and g_szOtherCallId end within their buffers and hold no
//     blank; g_szCallId changes only to the id of the text just handled.
//  3. g_bRinging and g_bRejectedByUs are 0 or 1.
//  4. The ring cadence runs on one timer at a time (3 or 4), and only while
//     g_bRinging says so.
//  5. Exactly one of the status poll (6) and the call icon (9) runs: the poll
//     pauses exactly while a call is shown in progress.
//  6. Once the call state is CALL_IDLE the telephone is quiet (no cadence,
//     g_bRinging 0) and the status poll runs.
//  7. A text from another peer, or any text while not ready, changes nothing
//     and sends nothing.
//  8. Every text is answered exactly once.
//  9. The only commands sent are "SET CALL <id> STATUS FINISHED" with an id
//     that fits g_szCallId, or the last command again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "platform/DialogTemplate.h"
#include "platform/Window.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimSkypeTransport.h"
#include "playback/WaveDevice.h"
#include "platform/sim/SimWaveBackend.h"
#include "skype/SkypeLink.h"

namespace {

constexpr char kClient[] = ":1.7";
constexpr char kStranger[] = ":1.9";
constexpr char kLastCommand[] = "CALL +4930";
constexpr size_t kMaxSteps = 200;

class NullProc final : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow&, platform::MessageId, platform::WParam, platform::LParam,
                                 bool& handled) override
    {
        handled = false;
        return 0;
    }
};

struct Snapshot {
    int32_t state;
    std::string callId;
    std::string otherId;
    uint8_t ringing;
    uint8_t rejected;
    int32_t attach;
    std::map<uint32_t, uint32_t> timers;
    size_t commands;
    bool operator==(const Snapshot&) const = default;
};

bool Terminated(const char* buf, size_t size) { return std::memchr(buf, '\0', size) != nullptr; }

// The id a call notification carries: from the sixth character up to the
// first blank, the text ending at its first zero byte.
std::string IdOf(const std::string& raw)
{
    std::string_view text(raw.c_str());
    if (text.size() <= 5) return {};
    text.remove_prefix(5);
    return std::string(text.substr(0, text.find(' ')));
}

class Run {
public:
    Run()
    {
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
        CWaveDevice::ResetForTest();
        sim.SetSkype(&link);
        sim.SetWave(&wave);
        platform::DialogTemplate tmpl;
        tmpl.id = 102;
        mainWnd = sim.ui.CreateDialogWindow(tmpl, proc, nullptr);
        g_hMainWnd = mainWnd.get();
        // As the main window's start leaves it: status poll armed, tray
        // icon shown, the client attached and the system ready.
        mainWnd->SetTimer(TIMER_STATUS_POLL, 2000);
        sim.ui.TrayAdd(*mainWnd, IDI_READY, "KR615", WM_TRAY_NOTIFY);
        link.clientOwner = kClient;
        SetUpSkypeLink();
        link.DeliverAttach(kClient, ATTACH_SUCCESS);
        FUZZ_CHECK(g_nAttachStatus == ATTACH_SUCCESS, "attach failed");
        g_bReady = 1;
        g_bPlaybackDone = 1;
        std::snprintf(g_szCommand, sizeof g_szCommand, "%s", kLastCommand);
        link.onCommand = [this](const std::string& client, const std::string&) {
            if (m_nested.empty()) return;
            const std::string text = m_nested.front();
            m_nested.pop_front();
            ++m_expectedAnswers;
            link.DeliverNotify(client, text);
        };
    }

    ~Run()
    {
        link.onCommand = nullptr;
        ShutDownSkypeLink();
        g_hMainWnd = nullptr;
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
    }

    void Step(const std::string& line)
    {
        const char op = line.empty() ? 'N' : line[0];
        const std::string rest = line.empty() ? line : line.substr(1);
        switch (op) {
        case 'N': Notify(kClient, rest); break;
        case 'S': Notify(kStranger, rest); break;
        case 'C': m_nested.push_back(rest); break;
        case 'F': link.commandAnswers.push_back(false); break;
        case 'H': g_bOffHook = g_bOffHook ? 0 : 1; break;
        case 'P': g_bOnPstn = g_bOnPstn ? 0 : 1; break;
        case 'R': g_bReady = g_bReady ? 0 : 1; break;
        default: Notify(kClient, line); break;
        }
    }

private:
    Snapshot Take() const
    {
        return {g_nCallState, g_szCallId, g_szOtherCallId, g_bRinging, g_bRejectedByUs, g_nAttachStatus,
                sim.ui.TimersOf(*mainWnd), link.Commands().size()};
    }

    bool Armed(uint32_t id) const { return sim.ui.TimerArmed(*mainWnd, id); }

    void Notify(const char* sender, const std::string& text)
    {
        const bool ignored = std::strcmp(sender, kClient) != 0 || g_bReady == 0;
        const Snapshot before = Take();
        const int answersBefore = link.Count("answer");
        m_expectedAnswers = 1;

        link.DeliverNotify(sender, text);

        const char* what = text.c_str();
        // 8.
        FUZZ_CHECK(link.Count("answer") - answersBefore == m_expectedAnswers, "text \"%s\": answers %d, expected %d",
                   what, link.Count("answer") - answersBefore, m_expectedAnswers);
        // 7.
        if (ignored) {
            FUZZ_CHECK(Take() == before, "text \"%s\" of another peer or while not ready changed the state", what);
            return;
        }
        // 1.
        const int32_t state = g_nCallState;
        FUZZ_CHECK(state == CALL_IDLE || state == CALL_INCOMING || state == CALL_OUTGOING || state == CALL_ACTIVE ||
                       state == CALL_PSTN_IN || state == CALL_PSTN_OUT,
                   "text \"%s\": state %d", what, state);
        // 2.
        FUZZ_CHECK(Terminated(g_szCallId, sizeof g_szCallId), "text \"%s\": call id not terminated", what);
        FUZZ_CHECK(Terminated(g_szOtherCallId, sizeof g_szOtherCallId), "text \"%s\": other id not terminated", what);
        FUZZ_CHECK(!std::strchr(g_szCallId, ' ') && !std::strchr(g_szOtherCallId, ' '), "text \"%s\": blank in an id",
                   what);
        if (before.commands == link.Commands().size()) {  // no text came in meanwhile
            FUZZ_CHECK(g_szCallId == before.callId || g_szCallId == IdOf(text),
                       "text \"%s\": call id became \"%s\" (was \"%s\")", what, g_szCallId, before.callId.c_str());
        }
        // 3.
        FUZZ_CHECK(g_bRinging <= 1 && g_bRejectedByUs <= 1, "text \"%s\": flags %d %d", what, g_bRinging,
                   g_bRejectedByUs);
        // 4.
        const bool ringOff = Armed(TIMER_RING_OFF);
        const bool ringOn = Armed(TIMER_RING_ON);
        FUZZ_CHECK(!(ringOff && ringOn), "text \"%s\": both cadence timers run", what);
        FUZZ_CHECK(!(ringOff || ringOn) || g_bRinging == 1, "text \"%s\": cadence runs with g_bRinging 0", what);
        // 5.
        const bool poll = Armed(TIMER_STATUS_POLL);
        const bool icon = Armed(TIMER_CALL_ICON);
        FUZZ_CHECK(poll != icon, "text \"%s\": status poll %d, call icon %d", what, poll, icon);
        // 6.
        if (state == CALL_IDLE) {
            FUZZ_CHECK(!ringOff && !ringOn && g_bRinging == 0, "text \"%s\": idle, but the bell goes on ringing", what);
            FUZZ_CHECK(poll, "text \"%s\": idle, but the status poll stays paused", what);
        }
        // 9.
        const std::vector<std::string> commands = link.Commands();
        for (size_t i = before.commands; i < commands.size(); ++i) {
            const std::string& c = commands[i];
            bool ok = c == kLastCommand;
            const std::string head = "SET CALL ", tail = " STATUS FINISHED";
            if (!ok && c.size() > head.size() + tail.size() && c.starts_with(head) && c.ends_with(tail)) {
                const std::string id = c.substr(head.size(), c.size() - head.size() - tail.size());
                ok = id.size() < kCallIdSize && id.find(' ') == std::string::npos;
            }
            FUZZ_CHECK(ok, "text \"%s\": command \"%s\"", what, c.c_str());
        }
    }

    platform::sim::SimPlatform sim;
    platform::sim::SimSkypeTransport link{&sim.log};
    platform::sim::SimWaveBackend wave;
    NullProc proc;
    std::unique_ptr<platform::IWindow> mainWnd;
    std::deque<std::string> m_nested;
    int m_expectedAnswers = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    Run run;
    size_t start = 0, steps = 0;
    while (start <= input.size() && steps++ < kMaxSteps) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        run.Step(input.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
