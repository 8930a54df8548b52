// The client's notification texts on the simulated link.
#include <cstring>
#include <string>
#include <vector>

#include "SkypeTestFixture.h"

namespace skype_test {
namespace {

// The rejection command the logic sends for call 16.
const std::string kFinished16 = "SET CALL 16 STATUS FINISHED";
// The tray icon each row starts from, and the expected icon unless a row names another.
constexpr int kCallIcon = IDI_CALL_FRAME_1 + 3;
// The main window timers a ringing call runs with: the status poll plus the ring-off cadence
// timer.
const std::vector<uint32_t> kRingingTimers = {TIMER_STATUS_POLL, TIMER_RING_OFF};
// A call in progress runs the call icon timer alone; the status poll is stopped.
const std::vector<uint32_t> kCallTimers = {TIMER_CALL_ICON};

// Logic state written before a notification; the defaults are an idle line with no call id and
// only the status poll running.
struct Before {
    int32_t state = CALL_IDLE;
    const char* callId = "";
    int32_t onPstn = 0;
    int32_t offHook = 0;
    uint8_t ringing = 0;
    uint8_t rejectedByUs = 0;
    std::vector<uint32_t> armed = {TIMER_STATUS_POLL};  // main window timers running before
};

// Expected state after the notification; commands and timerOps hold only what the notification
// itself caused.
struct After {
    int32_t state;
    const char* callId;
    std::vector<std::string> commands;
    std::vector<std::string> timerOps;
    uint8_t ringing;
    uint8_t rejectedByUs;
    int trayIcon = kCallIcon;  // the tray icon after
};

// A 100-character id; kRinging101 adds one more '7', and the rows expect 100 characters kept whole
// and 101 refused whole.
const std::string kId100Text(100, '7');
const char* const kId100 = kId100Text.c_str();
const std::string kRinging100Text = "CALL " + kId100Text + " STATUS RINGING";
const char* const kRinging100 = kRinging100Text.c_str();
const std::string kRinging101Text = "CALL " + kId100Text + "7 STATUS RINGING";
const char* const kRinging101 = kRinging101Text.c_str();

struct NotifyRow {
    const char* name;
    Before before;
    const char* text;
    After after;
};


// Rejecting a call sends "SET CALL <id> STATUS FINISHED" and sets rejectedByUs; a later REFUSED is
// ignored while that flag is set, and FINISHED of any call clears it. Call ids are compared whole,
// so "12345678" and "1234567890" are both other calls than "123456789".
const std::vector<NotifyRow> kRows = {
    {"ringing while idle: id, state, ring cadence",
     {}, "CALL 15 STATUS RINGING",
     {CALL_INCOMING, "15", {}, {"SetTimer 3 3000"}, 1, 0}},
    {"ringing with the handset lifted: no bell",
     {.offHook = 1}, "CALL 15 STATUS RINGING",
     {CALL_INCOMING, "15", {}, {}, 0, 0}},
    {"the same call again",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "CALL 15 STATUS RINGING",
     {CALL_INCOMING, "15", {}, {}, 1, 0}},
    {"second call while one is in progress: rejected with its own id",
     {.state = CALL_ACTIVE, .callId = "15", .armed = kCallTimers}, "CALL 16 STATUS RINGING",
     {CALL_ACTIVE, "15", {kFinished16}, {}, 0, 1}},
    {"second call while one rings",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "CALL 16 STATUS RINGING",
     {CALL_INCOMING, "15", {kFinished16}, {}, 1, 1}},
    {"ringing while outgoing: the called party rings",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL 15 STATUS RINGING",
     {CALL_OUTGOING, "15", {}, {}, 0, 0}},
    {"ringing while on the PSTN line: rejected, state kept",
     {.state = CALL_PSTN_IN, .onPstn = 1}, "CALL 16 STATUS RINGING",
     {CALL_PSTN_IN, "16", {kFinished16}, {}, 0, 1}},
    {"routing",
     {}, "CALL 21 STATUS ROUTING",
     {CALL_OUTGOING, "21", {}, {}, 0, 0}},
    {"routing while on the PSTN line: rejected",
     {.state = CALL_PSTN_OUT, .onPstn = 1}, "CALL 21 STATUS ROUTING",
     {CALL_PSTN_OUT, "21", {"SET CALL 21 STATUS FINISHED"}, {}, 0, 1}},
    {"refused right after our rejection: ignored",
     {.state = CALL_ACTIVE, .callId = "15", .rejectedByUs = 1, .armed = kCallTimers}, "CALL 16 STATUS REFUSED",
     {CALL_ACTIVE, "15", {}, {}, 0, 1}},
    {"finished of any call ends the state and clears the flag",
     {.state = CALL_ACTIVE, .callId = "15", .rejectedByUs = 1, .armed = kCallTimers}, "CALL 16 STATUS FINISHED",
     {CALL_IDLE, "15", {}, {"KillTimer 9", "SetTimer 6 2000"}, 0, 0, IDI_READY}},
    {"refused ends a call of ours",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL 15 STATUS REFUSED",
     {CALL_IDLE, "15", {}, {}, 0, 0}},
    {"refused while idle: nothing",
     {}, "CALL 15 STATUS REFUSED",
     {CALL_IDLE, "", {}, {}, 0, 0}},
    {"missed while ringing: bell off, no icon change",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "CALL 15 STATUS MISSED",
     {CALL_IDLE, "15", {}, {"KillTimer 3"}, 0, 0}},
    {"missed during the bell's pause: the other cadence timer stops",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = {TIMER_STATUS_POLL, TIMER_RING_ON}}, "CALL 15 STATUS MISSED",
     {CALL_IDLE, "15", {}, {"KillTimer 4"}, 0, 0}},
    {"finished while ringing",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "CALL 15 STATUS FINISHED",
     {CALL_IDLE, "15", {}, {"KillTimer 3", "SetTimer 6 2000"}, 0, 0, IDI_READY}},
    {"in progress while the bell rings",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "CALL 15 STATUS INPROGRESS",
     {CALL_ACTIVE, "15", {}, {"KillTimer 3", "KillTimer 6", "SetTimer 9 500"}, 1, 0}},
    {"in progress of an outgoing call takes the id",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL 17 STATUS INPROGRESS",
     {CALL_ACTIVE, "17", {}, {"KillTimer 6", "SetTimer 9 500"}, 0, 0}},
    {"error text with ERROR 101: nothing",
     {.state = CALL_OUTGOING, .callId = "15"}, "ERROR 101 invalid call id",
     {CALL_OUTGOING, "15", {}, {}, 0, 0}},
    {"call error ends the call",
     {.state = CALL_OUTGOING, .callId = "15"}, "ERROR 11 call error",
     {CALL_IDLE, "15", {}, {}, 0, 0}},
    {"invalid user handle ends the call",
     {.state = CALL_OUTGOING, .callId = "15"}, "ERROR 26 invalid user handle",
     {CALL_IDLE, "15", {}, {}, 0, 0}},
    {"failed",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL 15 STATUS FAILED",
     {CALL_IDLE, "15", {}, {}, 0, 0}},
    {"recognition is case-exact",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL 15 status finished",
     {CALL_OUTGOING, "15", {}, {}, 0, 0}},
    {"unknown text",
     {.state = CALL_ACTIVE, .callId = "15"}, "USER echo123 ONLINESTATUS ONLINE",
     {CALL_ACTIVE, "15", {}, {}, 0, 0}},
    {"id of 7 characters fits",
     {}, "CALL 1234567 STATUS RINGING",
     {CALL_INCOMING, "1234567", {}, {"SetTimer 3 3000"}, 1, 0}},
    {"id of 9 characters is kept whole",
     {}, "CALL 123456789 STATUS RINGING",
     {CALL_INCOMING, "123456789", {}, {"SetTimer 3 3000"}, 1, 0}},
    {"id of 100 characters is kept whole",
     {}, kRinging100,
     {CALL_INCOMING, kId100, {}, {"SetTimer 3 3000"}, 1, 0}},
    {"id of 101 characters is refused whole",
     {}, kRinging101,
     {CALL_IDLE, "", {}, {}, 0, 0}},
    {"long id of the current call reported again: nothing",
     {.state = CALL_INCOMING, .callId = "123456789", .ringing = 1, .armed = kRingingTimers}, "CALL 123456789 STATUS RINGING",
     {CALL_INCOMING, "123456789", {}, {}, 1, 0}},
    {"second long id that extends the current one is another call",
     {.state = CALL_ACTIVE, .callId = "123456789", .armed = kCallTimers}, "CALL 1234567890 STATUS RINGING",
     {CALL_ACTIVE, "123456789", {"SET CALL 1234567890 STATUS FINISHED"}, {}, 0, 1}},
    {"second long id that the current one extends is another call",
     {.state = CALL_ACTIVE, .callId = "123456789", .armed = kCallTimers}, "CALL 12345678 STATUS RINGING",
     {CALL_ACTIVE, "123456789", {"SET CALL 12345678 STATUS FINISHED"}, {}, 0, 1}},
    {"too long second id is not taken for the current one",
     {.state = CALL_INCOMING, .callId = "1234567", .ringing = 1, .armed = kRingingTimers}, kRinging101,
     {CALL_INCOMING, "1234567", {}, {}, 1, 0}},
    {"long id in progress is taken",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL 123456789 STATUS INPROGRESS",
     {CALL_ACTIVE, "123456789", {}, {"KillTimer 6", "SetTimer 9 500"}, 0, 0}},
    {"empty id is refused",
     {}, "CALL  STATUS RINGING",
     {CALL_IDLE, "", {}, {}, 0, 0}},
    {"second call with an empty id is not rejected",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "XXXXX STATUS RINGING",
     {CALL_INCOMING, "15", {}, {}, 1, 0}},
    {"in progress with an empty id keeps the current id",
     {.state = CALL_OUTGOING, .callId = "15"}, "CALL  STATUS INPROGRESS",
     {CALL_OUTGOING, "15", {}, {}, 0, 0}},
    {"failed while ringing: bell off",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = kRingingTimers}, "CALL 15 STATUS FAILED",
     {CALL_IDLE, "15", {}, {"KillTimer 3"}, 0, 0}},
    {"call error during the bell's pause: the other cadence timer stops",
     {.state = CALL_INCOMING, .callId = "15", .ringing = 1, .armed = {TIMER_STATUS_POLL, TIMER_RING_ON}}, "ERROR 11 call error",
     {CALL_IDLE, "15", {}, {"KillTimer 4"}, 0, 0}},
    {"text cut at its first zero byte",
     {.state = CALL_ACTIVE, .callId = "15"}, "CALL 15 STATUS\0 FINISHED",
     {CALL_ACTIVE, "15", {}, {}, 0, 0}},
};

class SkypeNotifyTest : public SkypeLinkTest {
protected:
    // Apply writes a row's starting state into the logic's globals, timers and tray, then clears
    // the logs so that only the notification's effects are compared.
    void Apply(const Before& b)
    {
        g_nCallState = b.state;
        std::snprintf(g_szCallId, sizeof g_szCallId, "%s", b.callId);
        g_bOnPstn = b.onPstn;
        g_bOffHook = b.offHook;
        g_bRinging = b.ringing;
        g_bRejectedByUs = b.rejectedByUs;
        // Call mode is taken as shown only when the row arms TIMER_CALL_ICON, matching the timers
        // that a call in progress runs.
        g_bCallShownInProgress = 0;
        for (uint32_t id : b.armed)
            if (id == TIMER_CALL_ICON) g_bCallShownInProgress = 1;
        // All four timers are stopped first so that none left from an earlier row is still
        // running.
        for (uint32_t id : {TIMER_RING_OFF, TIMER_RING_ON, TIMER_STATUS_POLL, TIMER_CALL_ICON}) mainWnd->KillTimer(id);
        for (uint32_t id : b.armed) mainWnd->SetTimer(id, 1000);
        // The tray icon is added once, then set to kCallIcon on every row so that any change by
        // the notification shows.
        if (!sim.ui.Tray().added) sim.ui.TrayAdd(*mainWnd, kCallIcon, "KR615", WM_TRAY_NOTIFY);
        sim.ui.TrayModify(kCallIcon);
        // The logs are cleared last, so the timer calls and tray changes made here are not
        // counted.
        link.ClearLog();
        sim.log.Clear();
    }
};

// One attached link serves the whole table; Apply gives each row its own starting state.
TEST_F(SkypeNotifyTest, NotificationTable)
{
    AttachAndReady();
    for (const NotifyRow& row : kRows) {
        Apply(row.before);
        // Keep an embedded zero byte where a row has one.
        const std::string text(row.text, std::strlen(row.text) + (std::strcmp(row.name, "text cut at its first zero byte") == 0 ? 9 : 0));
        link.DeliverNotify(kClient, text);

        EXPECT_STREQ(CallStateName(g_nCallState), CallStateName(row.after.state)) << row.name;
        EXPECT_STREQ(g_szCallId, row.after.callId) << row.name;
        EXPECT_EQ(link.Commands(), row.after.commands) << row.name;
        EXPECT_EQ(TimerOps(), row.after.timerOps) << row.name;
        EXPECT_EQ(g_bRinging, row.after.ringing) << row.name;
        EXPECT_EQ(g_bRejectedByUs, row.after.rejectedByUs) << row.name;
        EXPECT_EQ(sim.ui.TrayIcon(), row.after.trayIcon) << row.name;
        // Each notification is answered exactly once, since Apply emptied the log before it.
        EXPECT_EQ(link.Count("answer"), 1) << row.name;
        EXPECT_TRUE(Messages().empty()) << row.name;
    }
}

// The answer to a notification precedes any command that its handling sends.
TEST_F(SkypeNotifyTest, AnswerGoesOutBeforeTheProgramSends)
{
    AttachAndReady();
    struct Row {
        const char* name;
        Before before;
        const char* text;
        const char* expectCommand;
    };
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +4930");
    // The rejections of the first two rows put their own text in g_szCommand, so the last row's
    // resend of "the last command" sends "SET CALL 16 STATUS FINISHED" and not "CALL +4930".
    const Row rows[] = {
        {"second call rejected", {.state = CALL_ACTIVE, .callId = "15"}, "CALL 16 STATUS RINGING", "SET CALL 16 STATUS FINISHED"},
        {"ringing on PSTN rejected", {.onPstn = 1}, "CALL 16 STATUS RINGING", "SET CALL 16 STATUS FINISHED"},
        {"access denied resends the last command", {}, "ERROR 7 Access denied", "SET CALL 16 STATUS FINISHED"},
    };
    for (const Row& row : rows) {
        Apply(row.before);
        link.DeliverNotify(kClient, row.text);
        EXPECT_EQ(link.log, (std::vector<std::string>{"answer :1.7", std::string("command :1.7 ") + row.expectCommand})) << row.name;
    }
}

// With nothing sent since the command was written, ERROR 7 resends it unchanged after the answer.
TEST_F(SkypeNotifyTest, AccessDeniedResendsTheLastCommand)
{
    AttachAndReady();
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +4930");
    link.DeliverNotify(kClient, "ERROR 7 Access denied");
    EXPECT_EQ(link.log, (std::vector<std::string>{"answer :1.7", "command :1.7 CALL +4930"}));
}

// Error 11 ends the call with the answer alone and sends no command.
TEST_F(SkypeNotifyTest, CallErrorIsAnsweredAtOnce)
{
    AttachAndReady();
    g_nCallState = CALL_OUTGOING;
    link.DeliverNotify(kClient, "ERROR 11 call error");
    EXPECT_EQ(link.log, std::vector<std::string>{"answer :1.7"});
    EXPECT_EQ(g_nCallState, CALL_IDLE);
}

TEST_F(SkypeNotifyTest, LoggedOutDropsTheAttachment)
{
    AttachAndReady();
    link.DeliverNotify(kClient, "CONNSTATUS LOGGEDOUT");
    EXPECT_STREQ(AttachStatusName(g_nAttachStatus), "ATTACH_NONE");
    // Handling goes on until the status poll finds the system not ready.
    g_bReady = 0;
    // Once g_bReady is 0, a ringing notification is no longer handled.
    link.DeliverNotify(kClient, "CALL 15 STATUS RINGING");
    EXPECT_EQ(g_nCallState, CALL_IDLE);
}

// Notifications from a sender other than the client, or while the system is not ready, are
// answered to their sender but change no call state.
TEST_F(SkypeNotifyTest, OthersAndNotReadyAreAnsweredAndDropped)
{
    struct Row {
        const char* name;
        const char* sender;
        int32_t ready;
    };
    const Row rows[] = {
        {"another sender", kStranger, 1},
        {"not ready", kClient, 0},
    };
    AttachAndReady();
    for (const Row& row : rows) {
        g_bReady = row.ready;
        link.ClearLog();
        link.DeliverNotify(row.sender, "CALL 15 STATUS RINGING");
        EXPECT_EQ(g_nCallState, CALL_IDLE) << row.name;
        EXPECT_EQ(link.log, std::vector<std::string>{std::string("answer ") + row.sender}) << row.name;
    }
}

// Before any attachment there is no client address, so notifications are dropped both from an
// empty sender and from the name owner, even with g_bReady set.
TEST_F(SkypeNotifyTest, NothingIsBelievedBeforeAnyAttachment)
{
    link.clientOwner = kClient;
    SetUpSkypeLink();
    g_bReady = 1;
    link.DeliverNotify("", "CALL 15 STATUS RINGING");
    link.DeliverNotify(kClient, "CALL 15 STATUS RINGING");
    EXPECT_EQ(g_nCallState, CALL_IDLE);
}

// The refusal arrives while the rejection command is still being sent; since rejectedByUs is
// already set by then, the refusal is ignored and call 15 stays active.
TEST_F(SkypeNotifyTest, RefusalReportedWhileTheRejectionIsOnItsWayIsIgnored)
{
    AttachAndReady();
    g_nCallState = CALL_ACTIVE;
    std::snprintf(g_szCallId, sizeof g_szCallId, "15");
    // The client reports the refusal before it answers the command.
    link.onCommand = [&](const std::string& client, const std::string& text) {
        // Only the rejection of call 16 triggers the nested refusal.
        if (text == kFinished16) link.DeliverNotify(client, "CALL 16 STATUS REFUSED");
    };
    link.DeliverNotify(kClient, "CALL 16 STATUS RINGING");
    EXPECT_STREQ(CallStateName(g_nCallState), "CALL_ACTIVE");
    EXPECT_STREQ(g_szCallId, "15");
    EXPECT_EQ(g_bRejectedByUs, 1);
}

// However a call in progress ends, the program leaves call mode: the icon
// animation stops, the ready icon is back and the status poll runs again.
TEST_F(SkypeNotifyTest, EveryEndOfACallInProgressLeavesCallMode)
{
    AttachAndReady();
    const char* const endings[] = {
        "CALL 15 STATUS FINISHED",
        "CALL 15 STATUS MISSED",
        "CALL 15 STATUS REFUSED",
        "CALL 15 STATUS FAILED",
        "ERROR 11 call error",
        "ERROR 12 invalid call id",
        "ERROR 26 invalid user handle",
    };
    // The seven endings include ERROR 12, which is not in the table; each row first enters call
    // mode by INPROGRESS and then checks that the ending stops the icon timer and restarts the
    // poll.
    for (const char* ending : endings) {
        Apply({.state = CALL_OUTGOING, .callId = "15"});
        link.DeliverNotify(kClient, "CALL 15 STATUS INPROGRESS");
        ASSERT_EQ(TimerOps(), (std::vector<std::string>{"KillTimer 6", "SetTimer 9 500"})) << ending;
        sim.log.Clear();

        link.DeliverNotify(kClient, ending);
        EXPECT_STREQ(CallStateName(g_nCallState), "CALL_IDLE") << ending;
        EXPECT_EQ(TimerOps(), (std::vector<std::string>{"KillTimer 9", "SetTimer 6 2000"})) << ending;
        EXPECT_EQ(sim.ui.TrayIcon(), IDI_READY) << ending;

        // Call mode is left once: a later end of another call changes nothing.
        sim.log.Clear();
        // A second failure after call mode is left starts or stops no timer.
        link.DeliverNotify(kClient, "CALL 16 STATUS FAILED");
        EXPECT_EQ(TimerOps(), std::vector<std::string>{}) << ending;
    }
}

// Ends of calls that never were in progress leave the icon and the poll alone.
TEST_F(SkypeNotifyTest, EndOfACallNotInProgressKeepsThePoll)
{
    // Without an INPROGRESS first, each ending sets the state to idle but starts or stops no timer
    // and keeps the call icon.
    AttachAndReady();
    for (const char* ending : {"CALL 15 STATUS MISSED", "CALL 15 STATUS FAILED", "ERROR 11 call error"}) {
        Apply({.state = CALL_OUTGOING, .callId = "15"});
        link.DeliverNotify(kClient, ending);
        EXPECT_STREQ(CallStateName(g_nCallState), "CALL_IDLE") << ending;
        EXPECT_EQ(TimerOps(), std::vector<std::string>{}) << ending;
        EXPECT_EQ(sim.ui.TrayIcon(), kCallIcon) << ending;
    }
}

// Call 15 rings, call 16 is rejected and its refusal ignored, then call 15 goes into progress and
// finishes, which also clears rejectedByUs.
TEST_F(SkypeNotifyTest, IncomingCallRoundTrip)
{
    AttachAndReady();
    link.DeliverNotify(kClient, "CALL 15 STATUS RINGING");
    link.DeliverNotify(kClient, "CALL 16 STATUS RINGING");   // rejected
    link.DeliverNotify(kClient, "CALL 16 STATUS REFUSED");   // ours: ignored
    link.DeliverNotify(kClient, "CALL 15 STATUS INPROGRESS");
    EXPECT_STREQ(CallStateName(g_nCallState), "CALL_ACTIVE");
    link.DeliverNotify(kClient, "CALL 15 STATUS FINISHED");
    EXPECT_STREQ(CallStateName(g_nCallState), "CALL_IDLE");
    EXPECT_EQ(g_bRejectedByUs, 0);
    EXPECT_EQ(link.Commands(), std::vector<std::string>{kFinished16});
    // The bell cadence starts on ringing, stops when the call is taken and gives way to the call
    // icon timer, which stops when the call ends as the status poll starts again.
    EXPECT_EQ(TimerOps(), (std::vector<std::string>{"SetTimer 3 3000", "KillTimer 3", "SetTimer 9 500",
                                                    "KillTimer 9", "SetTimer 6 2000"}));
}

}  // namespace
}  // namespace skype_test
