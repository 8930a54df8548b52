// Two threads use the library at once, as the program's window thread and
// monitor thread do, while the control side operates the telephone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "device/QzIpSysAbi.h"
#include "simadapter/QzSim.h"

namespace {

int32_t Read(int reg)
{
    uint8_t b = 0;
    qz::UsbRequestBlock rq{};
    rq.request = qz::USB_REQUEST_SINGLE;
    rq.reg = static_cast<uint16_t>(reg);
    rq.count = 1;
    rq.length = 1;
    rq.direction = qz::USB_DIR_READ;
    rq.buffer = &b;
    return QzIpSysCall(qz::CODE_USB_TRANSFER, 0, reinterpret_cast<intptr_t>(&rq)) ? b : -1;
}

TEST(SimAdapterThreads, TwoCallersAndTheControlSideTogether)
{
    setenv("QZSIM_SOCKET", "none", 1);
    setenv("QZSIM_TRANSFER_US", "0", 1);
    QzSim_Reset();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    int passes = 0;
    // The monitor runs until the others are done, and a fair share of passes
    // even when the scheduler lets the other side finish first.
    std::thread monitor([&] {
        while (!stop || passes < 1000) {
            ++passes;
            uint8_t b = 0;
            if (!QzIpSysCall(qz::CODE_SLIC_READ_REG, 8, reinterpret_cast<intptr_t>(&b))) ++failures;
            if (Read(18) < 0) ++failures;
            uint8_t r19 = 0;
            QzIpSysCall(qz::CODE_SLIC_READ_REG, 19, reinterpret_cast<intptr_t>(&r19));
            QzIpSysCall(qz::CODE_SLIC_WRITE_REG, 19, r19);
        }
    });
    std::thread window([&] {
        for (int i = 0; i < 2000; ++i) {
            QzIpSysCall(qz::CODE_SLIC_WRITE_REG, 64, (i & 1) ? 0x44 : 0x11);
            QzIpSysCall(qz::CODE_FORWARD_DEVICE_CHANGE, 7, 0);
            QzIpSysCall(qz::CODE_PCP_SET_LINE_MODE, i & 1, 0);
        }
    });
    for (int i = 0; i < 300; ++i) {
        QzSim_Command((i & 1) ? "lift" : "hangup", nullptr, 0);
        QzSim_Command("dial 1", nullptr, 0);
        QzSimState s{};
        QzSim_GetState(&s);
    }
    window.join();
    stop = true;
    monitor.join();
    EXPECT_EQ(failures.load(), 0);
    QzSimState s{};
    QzSim_GetState(&s);
    // Four transfers a monitor pass and one a window step at least: none lost.
    EXPECT_GE(s.transfers, 4 * passes + 2000);
    unsetenv("QZSIM_TRANSFER_US");
}

TEST(SimAdapterThreads, ExportedGateSurvivesBadCalls)
{
    setenv("QZSIM_SOCKET", "none", 1);
    QzSim_Reset();
    for (int32_t code = -3; code < 64; ++code) {
        QzIpSysCall(code, 0, 0);
        QzIpSysCall(code, -1, 1);
    }
    EXPECT_EQ(QzSim_Command(nullptr, nullptr, 0), 0);
    EXPECT_EQ(QzSim_GetState(nullptr), 0);
    EXPECT_EQ(QzSim_SlicReg(-1), 0);
    EXPECT_EQ(QzSim_BridgeReg(4096), 0);
}

}  // namespace
