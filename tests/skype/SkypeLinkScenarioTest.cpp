// Discovery, attach replies, command sending and the client's start on the
// simulated link.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "SkypeTestFixture.h"
#include "platform/SkypeTransport.h"
#include "platform/sim/SimClock.h"

namespace skype_test {
namespace {

using platform::sim::SimSkypeTransport;
using platform::sim::ProcessStart;

const ShownMessage kTimeoutMessageOwned{true, "Clound not connect to SKYPE!\n Error Code: 5b4", "Error"};
const ShownMessage kAccessDenied{false, "SKYPE API ACCUSS DENIED!", "Error"};

// An attach reply changes the address only on success: pending sets the status but leaves the
// address empty, and each reply is answered whether or not it changes anything.
TEST_F(SkypeLinkTest, AttachPendingThenSuccessSetsTheClientAddress)
{
    // The owner is set before the setup so that the discovery finds a client on the name.
    link.clientOwner = kClient;
    SetUpSkypeLink();
    EXPECT_EQ(link.log, (std::vector<std::string>{"open", "discover /com/Skype/Client"}));
    // The discovery alone leaves the status untouched; only attach replies move it.
    EXPECT_EQ(g_nAttachStatus, ATTACH_NONE);

    link.DeliverAttach(kClient, ATTACH_PENDING);
    EXPECT_EQ(g_nAttachStatus, ATTACH_PENDING) << AttachStatusName(g_nAttachStatus);
    EXPECT_EQ(g_hSkypeWnd, "");

    link.DeliverAttach(kClient, ATTACH_SUCCESS);
    EXPECT_EQ(g_nAttachStatus, ATTACH_SUCCESS) << AttachStatusName(g_nAttachStatus);
    EXPECT_EQ(g_hSkypeWnd, kClient);
    // One answer per delivered attach reply: the pending and the success.
    EXPECT_EQ(link.Count("answer"), 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SkypeLinkTest, AttachRepliesSetTheirStatusOnlyFromTheNameOwner)
{
    // One case per row: who owns the client name, who sends the reply, the status it carries, and
    // the status and address expected afterwards.
    struct Row {
        const char* owner;
        const char* sender;
        uint32_t status;
        int32_t expectStatus;
        const char* expectClient;
    };
    // Refused and not-available are recorded as they arrive, while an unknown status, a reply from
    // anyone but the name owner, a reply when nobody owns the name and a reply with an empty
    // sender all leave the status at ATTACH_NONE and the address empty.
    const Row rows[] = {
        {kClient, kClient, ATTACH_REFUSED, ATTACH_REFUSED, ""},
        {kClient, kClient, ATTACH_NOT_AVAILABLE, ATTACH_NOT_AVAILABLE, ""},
        {kClient, kClient, 7, ATTACH_NONE, ""},             // unknown status: nothing
        {kClient, kStranger, ATTACH_SUCCESS, ATTACH_NONE, ""},  // not the owner
        {"", kStranger, ATTACH_SUCCESS, ATTACH_NONE, ""},       // nobody owns the name
        {kClient, "", ATTACH_SUCCESS, ATTACH_NONE, ""},
    };
    for (const Row& row : rows) {
        // Each row starts from scratch: the logic state is reset and the simulated link closed, so
        // that SetUpSkypeLink opens and discovers again under this row's owner.
        ResetSkypeLinkForTest();
        link.Close();
        link.clientOwner = row.owner;
        SetUpSkypeLink();
        link.DeliverAttach(row.sender, row.status);
        EXPECT_EQ(g_nAttachStatus, row.expectStatus) << row.sender << " status " << row.status;
        EXPECT_EQ(g_hSkypeWnd, row.expectClient) << row.sender << " status " << row.status;
    }
}

// A success from a new owner overwrites the stored address, so commands follow the client after a
// restart.
TEST_F(SkypeLinkTest, LaterSuccessReplacesTheClientAddress)
{
    AttachAndReady();
    // Ownership moves first, because a reply is believed only from the current name owner.
    link.clientOwner = ":1.12";  // the client restarted
    link.DeliverAttach(":1.12", ATTACH_SUCCESS);
    EXPECT_EQ(g_hSkypeWnd, ":1.12");
}

// ATTACH_API_AVAILABLE from the owner is recorded and starts a new discovery, and the client's
// answer to that discovery is handled inside the same delivery.
TEST_F(SkypeLinkTest, ApiAvailableDiscoversAgainWhileTheClientRuns)
{
    link.clientOwner = kClient;
    SetUpSkypeLink();
    // Only the log of the notification itself is compared below.
    link.ClearLog();

    link.DeliverAttach(kClient, ATTACH_API_AVAILABLE);
    EXPECT_EQ(g_nAttachStatus, ATTACH_API_AVAILABLE);
    // Answered before the discovery: a client that waits for the answer
    // could not take the discovery otherwise.
    EXPECT_EQ(link.log, (std::vector<std::string>{"answer :1.7", "discover /com/Skype/Client"}));

    // The client answers the new discovery with its attach reply.
    link.onDiscover = [&](const std::string&) { link.DeliverAttach(kClient, ATTACH_SUCCESS); };
    // Here the onDiscover hook delivers the success in the middle of the discovery, so the status
    // read afterwards is already ATTACH_SUCCESS.
    link.DeliverAttach(kClient, ATTACH_API_AVAILABLE);
    EXPECT_EQ(g_nAttachStatus, ATTACH_SUCCESS);
    EXPECT_EQ(g_hSkypeWnd, kClient);
    EXPECT_TRUE(Messages().empty());
}

// The stranger's reply at the end is answered too (":1.9" in the log), but it leaves the client
// address unchanged.
TEST_F(SkypeLinkTest, EveryAttachIsAnsweredBeforeAnythingElse)
{
    link.clientOwner = kClient;
    SetUpSkypeLink();
    // The client's attach reply to the new discovery arrives while the
    // program still waits for it; each attach is answered first.
    link.onDiscover = [&](const std::string&) {
        // The hook clears itself first so that it fires for this one discovery only.
        link.onDiscover = nullptr;
        link.DeliverAttach(kClient, ATTACH_SUCCESS);
    };
    link.ClearLog();
    link.DeliverAttach(kClient, ATTACH_API_AVAILABLE);
    link.DeliverAttach(kStranger, ATTACH_SUCCESS);
    EXPECT_EQ(link.log, (std::vector<std::string>{"answer :1.7", "discover /com/Skype/Client", "answer :1.7",
                                                  "answer :1.9"}));
    EXPECT_EQ(g_hSkypeWnd, kClient);
}

// A status that arrives while the timeout box is open survives the box; only when nothing arrives
// does the failure put the status back to ATTACH_NONE.
TEST_F(SkypeLinkTest, AttachWhileTheFailureBoxIsOpenIsKept)
{
    struct Row {
        const char* name;
        uint32_t arriving;  // attach status that arrives while the box is open
        int32_t expectStatus;
        const char* expectClient;
    };
    // 0xFFFF is a row marker that the script below checks, so that no attach is delivered for that
    // row.
    const Row rows[] = {
        {"success", ATTACH_SUCCESS, ATTACH_SUCCESS, kClient},
        {"pending", ATTACH_PENDING, ATTACH_PENDING, ""},
        {"nothing arrives: the status starts over", 0xFFFF, ATTACH_NONE, ""},
    };
    for (const Row& row : rows) {
        ResetSkypeLinkForTest();
        link.Close();
        link.clientOwner = kClient;
        // The first discovery answers, so the setup itself shows no box; only the second discovery
        // hangs.
        link.discoverBehaviour = SimSkypeTransport::Peer::Answers;
        SetUpSkypeLink();
        // The new discovery of 0x8001 times out; the client attaches while
        // the failure message is shown.
        link.discoverBehaviour = SimSkypeTransport::Peer::Hangs;
        // The script runs when the failure box is shown, delivering the attach from inside the
        // failure handling.
        sim.ui.SetMessageBoxScript([&](const platform::sim::MessageBoxRecord&) {
            if (row.arriving != 0xFFFF) link.DeliverAttach(kClient, row.arriving);
        });
        // Boxes of earlier rows are counted so that Messages(shownBefore) compares only the boxes
        // this row shows.
        const size_t shownBefore = sim.ui.MessageBoxes().size();
        link.DeliverAttach(kClient, ATTACH_API_AVAILABLE);
        EXPECT_EQ(Messages(shownBefore), (std::vector<ShownMessage>{kTimeoutMessageOwned})) << row.name;
        EXPECT_STREQ(AttachStatusName(g_nAttachStatus), AttachStatusName(row.expectStatus)) << row.name;
        EXPECT_EQ(g_hSkypeWnd, row.expectClient) << row.name;
    }
    // The script is cleared so that no later box triggers an attach.
    sim.ui.SetMessageBoxScript(nullptr);
}

// Without a name owner there is nobody to discover: the notification is neither recorded nor
// followed by a discovery or a box.
TEST_F(SkypeLinkTest, ApiAvailableWithoutTheClientIsDropped)
{
    SetUpSkypeLink();  // no client owns the name
    link.ClearLog();
    link.DeliverAttach(kClient, ATTACH_API_AVAILABLE);
    EXPECT_EQ(g_nAttachStatus, ATTACH_NONE);
    EXPECT_EQ(link.Count("discover"), 0);
    EXPECT_TRUE(Messages().empty());
}

// A hung client makes the discovery wait out its timeout on the simulated clock, then report the
// failure and put the status back to ATTACH_NONE.
TEST_F(SkypeLinkTest, ApiAvailableWithAHungClientReportsTheFailure)
{
    link.clientOwner = kClient;
    SetUpSkypeLink();
    link.discoverBehaviour = SimSkypeTransport::Peer::Hangs;
    const uint64_t before = sim.NowMs();
    link.DeliverAttach(kClient, ATTACH_API_AVAILABLE);
    // The simulated clock moves only while the program waits, so the difference is the whole
    // timeout of 2000 ms.
    EXPECT_EQ(sim.NowMs() - before, 2000u);
    EXPECT_EQ(Messages(), (std::vector<ShownMessage>{kTimeoutMessageOwned}));
    EXPECT_EQ(g_nAttachStatus, ATTACH_NONE);
}

// With no owner no wait and no box follow, even though the discovery would hang; a hung owner
// costs the 2000 ms timeout and the 5b4 box, and a failing call shows a box with its own code at
// once.
TEST_F(SkypeLinkTest, FirstDiscoveryOutcomes)
{
    struct Row {
        const char* name;
        const char* owner;
        SimSkypeTransport::Peer discover;
        std::vector<ShownMessage> expectMessages;
        uint64_t expectWaitMs;
    };
    const std::vector<Row> rows = {
        {"answered", kClient, SimSkypeTransport::Peer::Answers, {}, 0},
        {"no client: nobody to answer", "", SimSkypeTransport::Peer::Hangs, {}, 0},
        {"hung client", kClient, SimSkypeTransport::Peer::Hangs, {kTimeoutMessageOwned}, 2000},
        {"failed call", kClient, SimSkypeTransport::Peer::Fails,
         {{true, "Clound not connect to SKYPE!\n Error Code: 1f", "Error"}}, 0},
    };
    for (const Row& row : rows) {
        ResetSkypeLinkForTest();
        link.Close();
        const size_t shownBefore = sim.ui.MessageBoxes().size();
        // The status is preset so that the expectation below can tell whether a failure path reset
        // it.
        g_nAttachStatus = ATTACH_PENDING;  // a failure puts it back to 255
        link.clientOwner = row.owner;
        link.discoverBehaviour = row.discover;
        const uint64_t before = sim.NowMs();
        SetUpSkypeLink();
        EXPECT_EQ(Messages(shownBefore), row.expectMessages) << row.name;
        EXPECT_EQ(sim.NowMs() - before, row.expectWaitMs) << row.name;
        // Only the rows that show a box touch the status; the others leave the preset
        // ATTACH_PENDING in place.
        EXPECT_EQ(g_nAttachStatus, row.expectMessages.empty() ? ATTACH_PENDING : ATTACH_NONE) << row.name;
    }
}

// Neither failure during the link setup is reported, and later commands still try a discovery.
TEST_F(SkypeLinkTest, LinkSetUpFailureMeansNoDiscoveryAndNoMessage)
{
    link.clientOwner = kClient;
    // With UUID generation failing, nothing is logged at all, not even an attempt to open the
    // link.
    sim.uuid.SetFail(true);
    SetUpSkypeLink();
    EXPECT_EQ(link.log, std::vector<std::string>{});
    EXPECT_FALSE(link.IsOpen());

    sim.uuid.SetFail(false);
    // Here the open itself fails: no discovery follows and no box is shown.
    link.failOpen = true;
    SetUpSkypeLink();
    EXPECT_EQ(link.Count("discover"), 0);
    EXPECT_TRUE(Messages().empty());

    // Commands still go out through the discovery, now without a link address.
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +123");
    SendSkypeCommand();
    EXPECT_EQ(link.log.front(), "discover ");
}

// The class name is a fixed prefix followed by a UUID drawn anew on each registration.
TEST_F(SkypeLinkTest, ClassNameIsPrefixAndFreshUuid)
{
    ASSERT_TRUE(RegisterApiWindowClass());
    const std::string first = g_szApiClassName;
    ASSERT_TRUE(RegisterApiWindowClass());
    const std::string second = g_szApiClassName;
    // 51 is the 15-character prefix plus 36 characters, the length of a UUID in its usual
    // hyphenated text form.
    EXPECT_EQ(first.size(), 51u);
    EXPECT_EQ(first.rfind("Skype-API-Test-", 0), 0u);
    EXPECT_NE(first, second);
}

// Each row queues the client's answers (true takes the command, false refuses it) and checks the
// result, the link log and the boxes.
TEST_F(SkypeLinkTest, CommandSending)
{
    struct Row {
        const char* name;
        bool attached;
        int32_t ready;
        const char* command;
        std::vector<bool> answers;
        std::vector<std::string> expectLog;
        std::vector<ShownMessage> expectMessages;
        int expectResult;
    };
    const std::string discover = "discover /com/Skype/Client";
    // An empty command is never sent, though before an attachment it still costs a discovery. A
    // refusal leads to a discovery and one resend; the access-denied box follows when g_bReady is
    // 0, even where the resend is taken, and a command before any attachment is never sent.
    const std::vector<Row> rows = {
        {"taken", true, 1, "CALL +123", {true}, {"command :1.7 CALL +123"}, {}, 1},
        {"empty while attached", true, 1, "", {}, {}, {}, 0},
        {"empty before attachment", false, 0, "", {}, {discover}, {}, 0},
        {"refused while ready", true, 1, "CALL 7", {false, false},
         {"command :1.7 CALL 7", discover, "command :1.7 CALL 7"}, {}, 0},
        {"refused while not ready", true, 0, "CALL 7", {false, true},
         {"command :1.7 CALL 7", discover, "command :1.7 CALL 7"}, {kAccessDenied}, 0},
        {"before any attachment", false, 0, "CALL 7", {}, {discover, discover}, {kAccessDenied}, 0},
    };
    for (const Row& row : rows) {
        ResetSkypeLinkForTest();
        link.Close();
        const size_t shownBefore = sim.ui.MessageBoxes().size();
        link.clientOwner = kClient;
        SetUpSkypeLink();
        // Rows without an attachment keep an empty address, so the command must first go through a
        // discovery.
        if (row.attached) link.DeliverAttach(kClient, ATTACH_SUCCESS);
        g_bReady = row.ready;
        link.ClearLog();
        // The answers are taken in order, one per command that reaches the client.
        link.commandAnswers.assign(row.answers.begin(), row.answers.end());
        // Copying through "%s" keeps the command within the buffer and terminated.
        std::snprintf(g_szCommand, sizeof g_szCommand, "%s", row.command);

        EXPECT_EQ(SendSkypeCommand(), row.expectResult) << row.name;
        EXPECT_EQ(link.log, row.expectLog) << row.name;
        EXPECT_EQ(Messages(shownBefore), row.expectMessages) << row.name;
    }
}

// Only a refusal or a missing client calls for a resend: a command the
// client answers late may still be carried out, and twice would place two
// calls.
TEST_F(SkypeLinkTest, CommandWithoutAnAnswerIsNotResent)
{
    // Waiting for an answer costs the 5000 ms command timeout; an outright failure costs no wait,
    // and neither case resends or shows a box.
    struct Row {
        const char* name;
        SimSkypeTransport::Peer behaviour;
        int32_t ready;
        uint64_t expectWaitMs;
    };
    const Row rows[] = {
        {"no answer in time while ready", SimSkypeTransport::Peer::Hangs, 1, 5000},
        {"no answer in time while not ready", SimSkypeTransport::Peer::Hangs, 0, 5000},
        {"the call failed otherwise", SimSkypeTransport::Peer::Fails, 0, 0},
    };
    for (const Row& row : rows) {
        ResetSkypeLinkForTest();
        link.Close();
        // The answering behaviour is put back before the setup so that a hanging previous row
        // cannot affect this row's attachment.
        link.commandBehaviour = SimSkypeTransport::Peer::Answers;
        const size_t shownBefore = sim.ui.MessageBoxes().size();
        link.clientOwner = kClient;
        SetUpSkypeLink();
        link.DeliverAttach(kClient, ATTACH_SUCCESS);
        g_bReady = row.ready;
        link.ClearLog();
        link.commandBehaviour = row.behaviour;
        std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +123");
        const uint64_t before = sim.NowMs();

        EXPECT_EQ(SendSkypeCommand(), 0) << row.name;
        EXPECT_EQ(sim.NowMs() - before, row.expectWaitMs) << row.name;
        EXPECT_EQ(link.log, std::vector<std::string>{"command :1.7 CALL +123"}) << row.name;
        EXPECT_EQ(Messages(shownBefore), std::vector<ShownMessage>{}) << row.name;
    }
    // Left answering for anything that runs after the loop.
    link.commandBehaviour = SimSkypeTransport::Peer::Answers;
}

// The send to the old address fails, a discovery follows, the hook attaches the new owner
// (answered first), and the command goes out again to the new address.
TEST_F(SkypeLinkTest, CommandToAClientThatHasGoneIsResentAfterADiscovery)
{
    AttachAndReady();
    link.clientOwner = ":1.12";  // the client restarted; the old address is gone
    link.onDiscover = [&](const std::string&) { link.DeliverAttach(":1.12", ATTACH_SUCCESS); };
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +123");
    SendSkypeCommand();
    EXPECT_EQ(link.log, (std::vector<std::string>{"command :1.7 CALL +123", "discover /com/Skype/Client",
                                                  "answer :1.12", "command :1.12 CALL +123"}));
    EXPECT_TRUE(Messages().empty());
}

// With no setup, the command's own discovery hangs; its timeout box carries the flag false, unlike
// the box after a setup, and the status ends at ATTACH_NONE.
TEST_F(SkypeLinkTest, FailedDiscoveryBeforeACommandIsReportedWithoutOwner)
{
    link.clientOwner = kClient;
    link.discoverBehaviour = SimSkypeTransport::Peer::Hangs;
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL 7");
    SendSkypeCommand();
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().front(), (ShownMessage{false, "Clound not connect to SKYPE!\n Error Code: 5b4", "Error"}));
    EXPECT_EQ(g_nAttachStatus, ATTACH_NONE);
}

// An attachment that arrives inside the command's discovery gives the command an address, so it is
// sent once and the send returns 1.
TEST_F(SkypeLinkTest, AttachDuringTheDiscoveryOfACommandLetsItThrough)
{
    // The client attaches while the program waits for the discovery.
    link.clientOwner = kClient;
    SetUpSkypeLink();
    link.onDiscover = [&](const std::string&) { link.DeliverAttach(kClient, ATTACH_SUCCESS); };
    link.ClearLog();
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL 7");
    EXPECT_EQ(SendSkypeCommand(), 1);
    EXPECT_EQ(link.Commands(), std::vector<std::string>{"CALL 7"});
}

// The sent text ends one byte short of the buffer size, so a buffer with no terminator is read
// only within its bounds.
TEST_F(SkypeLinkTest, UnterminatedCommandBufferIsSentWithinItsSize)
{
    AttachAndReady();
    std::memset(g_szCommand, 'A', sizeof g_szCommand);  // no terminator at all
    SendSkypeCommand();
    ASSERT_EQ(link.Commands().size(), 1u);
    EXPECT_EQ(link.Commands()[0], std::string(kCommandSize - 1, 'A'));
}

// Without a fixture, each row builds its own platform and link, so settings, started processes and
// the sleep count begin empty.
TEST(SkypeClientStart, StartsTheClientWhenItIsNotRunning)
{
    struct Row {
        const char* name;
        const char* owner;
        std::optional<std::string> path;
        bool expectGroup;
        int expectReads;
        std::vector<std::string> expectStarted;  // started hidden
        uint64_t expectWaitMs;
    };
    // A running client makes the call return without reading settings or sleeping. Otherwise the
    // settings group exists afterwards, the path is read once, a non-empty path is started hidden,
    // and the 5000 ms wait follows in every case.
    const std::vector<Row> rows = {
        {"running: nothing touched, no wait", kClient, "/opt/client/skype", false, 0, {}, 0},
        {"not running: started hidden", "", "/opt/client/skype", true, 1, {"/opt/client/skype"}, 5000},
        {"not running, no path: still waits", "", std::nullopt, true, 1, {}, 5000},
        {"not running, empty path: nothing started", "", "", true, 1, {}, 5000},
    };
    for (const Row& row : rows) {
        platform::sim::SimPlatform sim;
        SimSkypeTransport link;
        sim.SetSkype(&link);
        // Setting a path also creates the group, which is why the expectation below accepts a
        // group that existed before.
        if (row.path) sim.settings.Set("Software/Skype/Phone", "SkypePath", *row.path);
        const bool groupBefore = sim.settings.HasGroup("Software/Skype/Phone");
        link.clientOwner = row.owner;

        StartSkypeClient();

        EXPECT_EQ(sim.settings.HasGroup("Software/Skype/Phone"), row.expectGroup || groupBefore) << row.name;
        EXPECT_EQ(sim.settings.Reads(), row.expectReads) << row.name;
        std::vector<std::string> started;
        // Every process the call started must have been started hidden.
        for (const ProcessStart& start : sim.process.Starts()) {
            EXPECT_TRUE(start.hidden) << row.name;
            started.push_back(start.program);
        }
        EXPECT_EQ(started, row.expectStarted) << row.name;
        EXPECT_EQ(sim.clock.SleptMs(), row.expectWaitMs) << row.name;
    }
}

// The settings group is created even when no path was ever stored.
TEST(SkypeClientStart, CreatesTheMissingSettingsGroup)
{
    platform::sim::SimPlatform sim;
    SimSkypeTransport link;
    sim.SetSkype(&link);
    ASSERT_FALSE(sim.settings.HasGroup("Software/Skype/Phone"));
    StartSkypeClient();
    EXPECT_TRUE(sim.settings.HasGroup("Software/Skype/Phone"));
}

// After shutdown the link is closed and the API address cleared; a later attach reply reaches no
// logic, so the status stays ATTACH_SUCCESS.
TEST_F(SkypeLinkTest, ShutDownWithdrawsTheLink)
{
    AttachAndReady();
    ShutDownSkypeLink();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(g_hApiWnd, "");
    // Nothing reaches the logic any more.
    link.DeliverAttach(kClient, ATTACH_PENDING);
    EXPECT_EQ(g_nAttachStatus, ATTACH_SUCCESS);
}

}  // namespace
}  // namespace skype_test
