// The link on the simulated transport with small platform fakes.
#pragma once

#include <gtest/gtest.h>

#include "app/CallState.h"
#include "skype/SkypeLink.h"
#include "skype/sim/SimSkypeTransport.h"
#include "SkypeFakes.h"

namespace skype_test {

inline constexpr char kClient[] = ":1.7";
inline constexpr char kStranger[] = ":1.9";

class SkypeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
        platform::SetClock(&clock);
        platform::Services services;
        services.ui = &ui;
        services.settings = &settings;
        services.process = &process;
        services.uuid = &uuid;
        services.skype = &link;
        platform::Install(services);
        g_hMainWnd = &window;
    }

    void TearDown() override
    {
        ShutDownSkypeLink();
        platform::Install({});
        platform::SetClock(nullptr);
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
    }

    // The client runs, the link is set up and attached, the status poll has
    // found the system ready.
    void AttachAndReady()
    {
        link.clientOwner = kClient;
        SetUpSkypeLink();
        link.DeliverAttach(kClient, ATTACH_SUCCESS);
        ASSERT_EQ(g_nAttachStatus, ATTACH_SUCCESS);
        g_bReady = 1;
        link.ClearLog();
    }

    FakeClock clock;
    FakeUi ui;
    FakeWindow window;
    FakeSettings settings;
    FakeProcess process;
    FakeUuid uuid;
    platform::sim::SimSkypeTransport link;
};

}  // namespace skype_test
