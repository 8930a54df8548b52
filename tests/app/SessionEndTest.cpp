// The desktop's requests to end the program (termination signals, the end of
// the session) and the resume from suspend, as the main window receives them.
#include <string>

#include "AppTestFixture.h"
#include "app/Resources.h"
#include "device/QzIpApi.h"
#include "platform/Messages.h"
#include "platform/Session.h"
#include "skype/SkypeLink.h"

using namespace platform;
using platform::sim::SimWindow;

namespace app_test {
namespace {

// Sources that only remember the window they were given.
struct GivenWindow final : IEndRequests, IPowerEvents {
    IWindow* window = nullptr;
    int deliveries = 0;
    void Deliver(IWindow& w) override
    {
        window = &w;
        ++deliveries;
    }
};

class SessionEndTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        platform::Get().endRequests = &ends;
        platform::Get().power = &power;
    }
    void TearDown() override
    {
        platform::Get().endRequests = nullptr;
        platform::Get().power = nullptr;
        AppTest::TearDown();
    }
    GivenWindow ends;
    GivenWindow power;
};

TEST_F(SessionEndTest, TheMainWindowIsGivenToTheEndAndPowerSourcesOnceItIsSetUp)
{
    gate.SetRegisterResult(0);
    const int code = RunProgram([&](SimWindow& w) {
        EXPECT_EQ(ends.window, &w);
        EXPECT_EQ(power.window, &w);
        // After the initialisation: the device was started by then.
        EXPECT_GE(gate.Count(qz::CODE_QUERY_PRODUCT_ID), 1);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ends.deliveries, 1);
    EXPECT_EQ(power.deliveries, 1);
}

TEST_F(SessionEndTest, AnEndRequestRunsTheDestroyStepOnceAndEndsWithZero)
{
    struct Row {
        const char* name;
        LParam reason;
    };
    const Row rows[] = {
        {"termination signal", 0},
        {"end of the session", ENDSESSION_LOGOFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.log.Clear();
        gate.ClearTrace();
        link.Close();
        ResetSkypeLinkForTest();
        link.clientOwner = kClient;
        bool afterEnd = false;

        const int code = RunMainWindow([&](SimWindow& w) {
            sim.Advance(kStatusPollMs);
            // Two requests in a row (a second signal): one end.
            w.Post(WM_ENDSESSION, 1, row.reason);
            w.Post(WM_ENDSESSION, 1, row.reason);
            sim.RunPending();
            afterEnd = true;
        });
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(afterEnd) << "the destroy step runs at once, as the tray menu's Exit";
        EXPECT_TRUE(InOrder(sim.log.Entries(), {"driver 17", "Sleep 1000", "driver 32", "driver 1", "TrayDelete",
                                                "KillTimer 6", "ExitProcess 0"}));
        EXPECT_EQ(gate.Count(qz::CODE_UNREGISTER_WINDOW), 1);
        EXPECT_EQ(sim.log.WithPrefix("ExitProcess").size(), 1u);
        EXPECT_FALSE(link.IsOpen()) << "the link is shut down";
        EXPECT_EQ(sim.ui.TrayIcon(), 0);
        window.reset();
    }
}

TEST_F(SessionEndTest, AnEndSessionThatDoesNotEndTheProgramChangesNothing)
{
    const int code = RunMainWindow([&](SimWindow& w) {
        sim.Advance(kStatusPollMs);
        w.Post(WM_ENDSESSION, 0, ENDSESSION_LOGOFF);  // the session goes on
        sim.RunPending();
        EXPECT_EQ(sim.log.WithPrefix("ExitProcess").size(), 0u);
        EXPECT_NE(sim.ui.TrayIcon(), 0);
        EXPECT_EQ(gate.Count(qz::CODE_UNREGISTER_WINDOW), 0);
    });
    // The script's Exit ended it afterwards.
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace app_test
