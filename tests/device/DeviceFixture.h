// A recording gate and a created g_deviceLock for one test; traces are
// compared as multi-line text so that a failure shows a line diff.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "FakeGate.h"
#include "Traces.h"
#include "device/DeviceLock.h"

inline std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { g_deviceLock.Create(); }
    void TearDown() override
    {
        EXPECT_FALSE(g_deviceLock.HeldByThisThread()) << "an operation left g_deviceLock held";
        g_deviceLock.Destroy();
    }
    std::string TraceText() const { return Join(gate.Trace()); }

    fake::FakeGate gate;
};

// Test names from the rows' `name` field.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& param) const
    {
        std::string name = param.param.name;
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

// Lets a failing parameterised test print its row by name.
#define KR_PRINT_ROW(Row) \
    [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
