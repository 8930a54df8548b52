// The link on the simulated platform and the simulated transport.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "platform/DialogTemplate.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimSkypeTransport.h"
#include "skype/SkypeLink.h"

namespace skype_test {

inline constexpr char kClient[] = ":1.7";
inline constexpr char kStranger[] = ":1.9";
inline constexpr int kMainDialogId = 102;

// The main window's procedure is not under test here.
class NullProc final : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow&, platform::MessageId, platform::WParam, platform::LParam,
                                 bool& handled) override
    {
        handled = false;
        return 0;
    }
};

struct ShownMessage {
    bool owned = false;  // by the main window
    std::string text;
    std::string caption;
    bool operator==(const ShownMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownMessage& m)
{
    return os << (m.owned ? "owned " : "unowned ") << '"' << m.text << "\" / \"" << m.caption << '"';
}

class SkypeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
        sim.SetSkype(&link);
        platform::DialogTemplate tmpl;
        tmpl.id = kMainDialogId;
        mainWnd = sim.ui.CreateDialogWindow(tmpl, proc, nullptr);
        g_hMainWnd = mainWnd.get();
    }

    void TearDown() override
    {
        ShutDownSkypeLink();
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
        sim.log.Clear();
    }

    // Message boxes shown, from the `from`-th on.
    std::vector<ShownMessage> Messages(size_t from = 0) const
    {
        std::vector<ShownMessage> shown;
        const auto& boxes = sim.ui.MessageBoxes();
        for (size_t i = from; i < boxes.size(); ++i) {
            const auto& m = boxes[i];
            shown.push_back({m.owner != platform::kNoWindow && m.owner == mainWnd->Handle(), m.text, m.caption});
        }
        return shown;
    }

    // Timer requests on the main window, in order ("SetTimer 3 3000",
    // "KillTimer 4"; a kill shows only for an armed timer).
    std::vector<std::string> TimerOps() const
    {
        std::vector<std::string> ops;
        for (const auto& e : sim.log.Entries())
            if (e.rfind("SetTimer ", 0) == 0 || e.rfind("KillTimer ", 0) == 0) ops.push_back(e);
        return ops;
    }

    platform::sim::SimPlatform sim;
    platform::sim::SimSkypeTransport link{&sim.log};
    NullProc proc;
    std::unique_ptr<platform::IWindow> mainWnd;
};

}  // namespace skype_test
