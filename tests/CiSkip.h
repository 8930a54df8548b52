// A test whose outside tools are missing skips itself on a developer's
// machine; in CI (CI=true in the environment) those tools are part of the
// set-up under test, so the same case fails instead of hiding it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kr_test {

inline bool InCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace kr_test

// Returns from the calling test (or SetUp), skipped or failed.
#define KR_SKIP_OR_FAIL_IN_CI(reason)                                             \
    do {                                                                          \
        if (::kr_test::InCi()) {                                                  \
            FAIL() << reason << " (CI=true: a skip would hide a broken set-up)"; \
        } else {                                                                  \
            GTEST_SKIP() << reason;                                               \
        }                                                                         \
    } while (false)
