// Kernel and shell services on Qt Core: settings, processes, UUIDs (threads
// are platform/StdThread.h).
#pragma once

#include <string>

#include "platform/System.h"

namespace platform::qt {

// The per-user store of organisation "Skype", application "Phone".
class QtSettings final : public ISettings {
public:
    QtSettings() = default;
    // Another store (tests).
    QtSettings(std::string organisation, std::string application);
    std::optional<std::string> ReadString(const std::string& group, const std::string& key) override;
    void EnsureGroup(const std::string& group) override;

private:
    std::string m_organisation = "Skype";
    std::string m_application = "Phone";
};

class QtProcess final : public IProcess {
public:
    bool StartDetached(const std::string& program, bool hidden) override;
};

class QtUuid final : public IUuid {
public:
    std::string NewUuidString() override;
};

}  // namespace platform::qt
