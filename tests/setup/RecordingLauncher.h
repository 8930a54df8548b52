// A launcher that records what would have been started, in order.
#pragma once

#include <string>
#include <vector>

#include "setup/Launcher.h"

namespace setup {

struct RecordingLauncher final : ILauncher {
    std::vector<std::string> programs;
    std::vector<std::string> documents;
    void StartProgram(const std::string& path) override { programs.push_back(path); }
    void OpenDocument(const std::string& path) override { documents.push_back(path); }
};

}  // namespace setup
