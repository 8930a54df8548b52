// Small stand-ins for the platform services the link uses, recording what
// the logic asks of them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/System.h"
#include "platform/Ui.h"
#include "platform/Window.h"

namespace skype_test {

// Time moves only when a test sets now or when Sleep adds its ms to it, so waits finish at once
// and in a fixed order.
class FakeClock final : public platform::IClock {
public:
    uint64_t now = 0;
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
};

// Records only whether an owner window was passed, not which one. The defaulted == lets tests
// compare whole vectors of messages.
struct ShownMessage {
    bool hasOwner = false;
    std::string text;
    std::string caption;
    bool operator==(const ShownMessage&) const = default;
};

// Records message boxes and tray icon ids. It creates no windows (CreateDialogWindow returns
// nullptr), RunModal returns 0 at once, and every single-instance claim succeeds.
class FakeUi final : public platform::IUi {
public:
    std::vector<ShownMessage> messages;
    // TrayAdd and TrayModify both append here, so this is a history. TrayIcon reports the last
    // entry, or 0 before any.
    std::vector<int> trayIcons;

    std::unique_ptr<platform::IWindow> CreateDialogWindow(const platform::DialogTemplate&, platform::IWindowProc&, platform::IWindow*) override { return nullptr; }
    int RunModal(platform::IWindow&) override { return 0; }
    void MessageBox(platform::IWindow* owner, const std::string& text, const std::string& caption) override
    {
        messages.push_back({owner != nullptr, text, caption});
    }
    bool TrayAvailable() const override { return true; }
    bool TrayAdd(platform::IWindow&, int iconId, const std::string&, platform::MessageId) override
    {
        trayIcons.push_back(iconId);
        return true;
    }
    void TrayModify(int iconId) override { trayIcons.push_back(iconId); }
    // Deleting leaves the history untouched, so TrayIcon still reports the last icon set.
    void TrayDelete() override {}
    int TrayIcon() const override { return trayIcons.empty() ? 0 : trayIcons.back(); }
    void TrackPopupMenu(const platform::MenuTemplate&, platform::Point, platform::IWindow&) override {}
    platform::Point CursorPos() const override { return {}; }
    bool ClaimSingleInstance(const std::string&) override { return true; }
    // Aborts the whole test process, so any path that reaches it stops the run.
    [[noreturn]] void ExitProcess(int) override { std::abort(); }
};

// The main window as far as the link uses it: timers.
class FakeWindow final : public platform::IWindow {
public:
    // Every other window call is a no-op with a fixed answer; Handle is always 1.
    std::vector<std::string> timerOps;  // "set 3 3000", "kill 4"

    platform::WindowHandle Handle() const override { return 1; }
    void Post(platform::MessageId, platform::WParam, platform::LParam) override {}
    platform::LResult Send(platform::MessageId, platform::WParam, platform::LParam) override { return 0; }
    void SetTimer(uint32_t id, uint32_t ms) override { timerOps.push_back("set " + std::to_string(id) + " " + std::to_string(ms)); }
    void KillTimer(uint32_t id) override { timerOps.push_back("kill " + std::to_string(id)); }
    void Show(platform::ShowMode) override {}
    bool IsVisible() const override { return false; }
    bool IsMinimized() const override { return false; }
    void SetIcon(int) override {}
    void EndDialog(int) override {}
    bool HasFocusInside() const override { return false; }
    void SetItemText(int, const std::string&) override {}
    std::string GetItemText(int) const override { return {}; }
    void EnableItem(int, bool) override {}
    bool IsItemEnabled(int) const override { return false; }
    void ShowItem(int, bool) override {}
    bool IsItemVisible(int) const override { return false; }
    void SetItemFont(int, const platform::Font&) override {}
    platform::Font GetItemFont(int) const override { return {}; }
    void CheckItem(int, bool) override {}
    bool IsItemChecked(int) const override { return false; }
    void CheckRadioButton(int, int, int) override {}
    void SetFocusItem(int) override {}
    void ListReset(int) override {}
    int ListAdd(int, const std::string&) override { return 0; }
    int ListCount(int) const override { return 0; }
    std::string ListText(int, int) const override { return {}; }
    int ListCurSel(int) const override { return -1; }
    void ListSetCurSel(int, int) override {}
    void SliderSetRange(int, int, int) override {}
    void SliderSetPos(int, int) override {}
    int SliderPos(int) const override { return 0; }
};

class FakeSettings final : public platform::ISettings {
public:
    // Maps group to key to value; tests fill this directly before the code reads it.
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::vector<std::string> accessLog;  // "ensure <group>", "read <group>/<key>"

    std::optional<std::string> ReadString(const std::string& group, const std::string& key) override
    {
        // Every read is logged, found or not, so tests can check which keys were asked for and in
        // what order. A missing group or key gives nullopt.
        accessLog.push_back("read " + group + "/" + key);
        auto g = groups.find(group);
        if (g == groups.end()) return std::nullopt;
        auto v = g->second.find(key);
        if (v == g->second.end()) return std::nullopt;
        return v->second;
    }
    void EnsureGroup(const std::string& group) override
    {
        accessLog.push_back("ensure " + group);
        // operator[] creates an empty group if it is absent and leaves an existing one, with its
        // keys, as it is.
        groups[group];
    }
};

class FakeProcess final : public platform::IProcess {
public:
    std::vector<std::string> started;  // "<program> hidden" / "<program> shown"
    // Always reports success. OpenWithDesktop, below, always reports failure.
    bool StartDetached(const std::string& program, bool hidden) override
    {
        started.push_back(program + (hidden ? " hidden" : " shown"));
        return true;
    }
    bool OpenWithDesktop(const std::string&) override { return false; }
};

class FakeUuid final : public platform::IUuid {
public:
    int counter = 0;
    bool fail = false;
    // Returns UUID-shaped text with the counter in the last twelve digits, so the first call ends
    // in 000000000001. When fail is set, it returns an empty string and the counter does not
    // advance.
    std::string NewUuidString() override
    {
        if (fail) return {};
        char text[40];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++counter);
        return text;
    }
};

}  // namespace skype_test
