// How the launcher hands files to the desktop. The program uses the desktop
// implementation; tests record what would have been started.
#pragma once

#include <string>

namespace setup {

class ILauncher {
public:
    virtual ~ILauncher() = default;
    // Starts the program at `path` (relative to the working directory, "/"
    // separators) without a shell. A program that cannot start is ignored.
    virtual void StartProgram(const std::string& path) = 0;
    // Opens the document at `path` with the desktop's default viewer. A
    // missing document or viewer is ignored.
    virtual void OpenDocument(const std::string& path) = 0;
};

}  // namespace setup
