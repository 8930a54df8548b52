// Hands programs and documents to the desktop: a program is started detached
// without a shell, a document goes to the desktop's default viewer.
#pragma once

#include "setup/Launcher.h"

namespace setup {

class DesktopLauncher final : public ILauncher {
public:
    void StartProgram(const std::string& path) override;
    void OpenDocument(const std::string& path) override;
};

}  // namespace setup
