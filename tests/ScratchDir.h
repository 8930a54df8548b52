// A private working directory for one test: made and entered on
// construction, left and removed on destruction. ctest runs the cases of one
// suite as parallel processes in the same build directory, so files that
// tests write by relative name must not meet there.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class ScratchWorkingDirectory {
public:
    // Made as a fixture member, it is entered before SetUp and removed after
    // TearDown; declare it before the members whose destructors may touch files.
    explicit ScratchWorkingDirectory(const std::string& prefix)
        : m_oldCwd(std::filesystem::current_path()),
          m_parent(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid())))
    {
        std::string name = "outside_a_test";
        if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
            name = std::string(info->test_suite_name()) + "_" + info->name();
            for (char& c : name)
                if (c == '/') c = '_';
        }
        m_dir = m_parent / name;
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }

    ~ScratchWorkingDirectory()
    {
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
        std::filesystem::remove_all(m_dir, ec);
        std::filesystem::remove(m_parent, ec);  // only once it is empty
    }

    ScratchWorkingDirectory(const ScratchWorkingDirectory&) = delete;
    ScratchWorkingDirectory& operator=(const ScratchWorkingDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_oldCwd;
    std::filesystem::path m_parent;
    std::filesystem::path m_dir;
};

}  // namespace test_support
