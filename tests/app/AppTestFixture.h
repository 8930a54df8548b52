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

// The driver library as the tests see it: every call is recorded (also in
// the platform's log as "driver <code>") and answered from these values.
struct FakeDriver {
    platform::sim::SimLog* log = nullptr;
    std::vector<int32_t> codes;
    int32_t registerResult = 1;  // code 16: 1 = the device comes with its arrival
    uint8_t linefeed = 0x11;     // line chip register 64: forward active
    uint8_t loopback = 0;        // line chip register 8: 2 after a chip reset
    bool chipKeepsWrites = false;  // writes of registers 8 and 64 are read back
    QzWindowSink* sink = nullptr;

    int Count(int32_t code) const;
};
extern FakeDriver g_driver;
int32_t FakeGate(int32_t code, intptr_t arg, intptr_t param);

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

    platform::sim::SimPlatform sim;
    platform::sim::SimSkypeTransport link;
    std::unique_ptr<platform::IWindow> window;  // outlives dlg
    CKR615Dlg dlg;
};

// Each of `expected` occurs in `entries`, in this order (others may come
// between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& entries, const std::vector<std::string>& expected);

}  // namespace app_test
