// The program on the simulated platform with a recording driver call gate
// and the simulated client link. The test plays the user inside the main
// window's modal run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KR615Dlg.h"
#include "FakeGate.h"
#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "device/PhoneDevice.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimSkypeTransport.h"

namespace app_test {

inline constexpr const char* kClient = ":1.7";
inline constexpr int kReturned = -1000;  // the program came back instead of ending

// A device object of no particular model: enough for the main window, which
// only asks whether one exists.
class FakeDevice : public CPhoneDevice {
public:
    FakeDevice() = default;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program through its entry; `script` acts as the user while
    // the main window runs. The exit code, or kReturned.
    int RunProgram(const std::function<void(platform::sim::SimWindow&)>& script);
    // Runs the main window of `dlg` the way the entry does, keeping access
    // to the dialog; the exit code, or kReturned.
    int RunMainWindow(const std::function<void(platform::sim::SimWindow&)>& script);

    // Gives the main window a device object as the device start-up would.
    void OpenFakeDevice();
    // Client running and attached.
    void AttachClient();
    void DropLeftoverDevice();

    // The driver library as the tests see it: every call is recorded (also
    // in the platform's log as "driver <code>"); the line chip answers with
    // its linefeed (register 64, forward active) and loopback (register 8)
    // and 0 elsewhere; the device comes with its arrival (code 16 gives 1).
    fake::FakeGate gate{{.ownClock = false}};
    platform::sim::SimPlatform sim;
    platform::sim::SimSkypeTransport link;
    std::unique_ptr<platform::IWindow> window;  // outlives dlg
    CKR615Dlg dlg;
};

// Each of `expected` occurs in `entries`, in this order (others may come
// between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& entries, const std::vector<std::string>& expected);

}  // namespace app_test
