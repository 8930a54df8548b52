// Small stand-ins for the windowing services and the clock: a window is an
// id-to-state map, a modal run plays a script the test gives, message boxes
// are recorded, and time moves only when the test moves it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Clock.h"
#include "platform/DialogTemplate.h"
#include "platform/Messages.h"
#include "platform/Ui.h"
#include "platform/Window.h"

namespace fakes {

// The clock starts at 1000 ms and moves only through Sleep, which adds the pause to now and
// appends it to slept. A test can therefore check both how long code waited and how many separate
// pauses it took, while NowMs never advances by itself.
class FakeClock : public platform::IClock {
public:
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override
    {
        now += ms;
        slept.push_back(ms);
    }
    uint64_t now = 1000;
    std::vector<uint32_t> slept;
};

// The state of one dialog control. A curSel of -1 means nothing is selected, and a slider starts
// on a range of 0 to 100 with its position at 0.
struct ControlState {
    platform::ControlKind kind = platform::ControlKind::Static;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    platform::Font font;
    std::vector<std::string> items;
    int curSel = -1;
    int sliderMin = 0, sliderMax = 100, sliderPos = 0;
};

class FakeWindow : public platform::IWindow {
public:
    // Handles come from a static counter that starts at 0x100, so each FakeWindow in the process
    // gets a new one, across tests as well. Controls with kNoId are skipped, so At cannot reach
    // them. A repeated id reuses one map entry, and the later control's kind, text and flags win.
    // Every control takes the template's font.
    FakeWindow(const platform::DialogTemplate& tmpl, platform::IWindowProc* proc) : m_proc(proc)
    {
        static platform::WindowHandle next = 0x100;
        m_handle = next++;
        dialogId = tmpl.id;
        for (const auto& c : tmpl.controls) {
            if (c.id == platform::kNoId) continue;
            ControlState& s = controls[c.id];
            s.kind = c.kind;
            s.text = c.text;
            s.enabled = c.enabled;
            s.visible = c.visible;
            s.font = tmpl.font;
        }
    }
    // The procedure receives WM_DESTROY while destroyed is still false. Only after that call is
    // the window marked destroyed.
    ~FakeWindow() override
    {
        if (m_proc) Send(platform::WM_DESTROY, 0, 0);
        destroyed = true;
    }

    // An unknown id throws out_of_range with the id in its message. This way a wrong id, or a
    // control skipped for kNoId, fails the test at once instead of quietly creating an empty entry
    // the way the map's operator[] would.
    ControlState& At(int id)
    {
        auto it = controls.find(id);
        if (it == controls.end()) throw std::out_of_range("no control " + std::to_string(id));
        return it->second;
    }
    // The lookup does not change the map, so casting away const only spares writing the lookup
    // twice.
    const ControlState& At(int id) const { return const_cast<FakeWindow*>(this)->At(id); }

    // Runs the queued posted messages through the procedure.
    void RunPosted()
    {
        // The queue is checked again on every pass, so messages the procedure posts while handling
        // one are run in this same call, first in first out. Each message is popped before it is
        // sent, so a nested RunPosted cannot run it twice.
        while (!posted.empty()) {
            auto [msg, w, l] = posted.front();
            posted.pop_front();
            Send(msg, w, l);
        }
    }
    // A click on a button, as the toolkit reports it.
    void Click(int id) { Send(platform::WM_COMMAND, platform::MakeWParam(static_cast<uint16_t>(id), platform::BN_CLICKED), 0); }
    // This is true between SetTimer and KillTimer for the id. A second SetTimer only replaces the
    // stored period.
    bool TimerArmed(uint32_t id) const { return timers.count(id) != 0; }

    platform::WindowHandle Handle() const override { return m_handle; }
    // Posting only queues the message. Nothing reaches the procedure until the test calls
    // RunPosted.
    void Post(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam) override
    {
        posted.emplace_back(msg, wParam, lParam);
    }
    // The procedure is called at once on the caller's thread and its handled flag is dropped.
    // Without a procedure, the result is 0.
    platform::LResult Send(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam) override
    {
        bool handled = false;
        return m_proc ? m_proc->WindowProc(*this, msg, wParam, lParam, handled) : 0;
    }
    void SetTimer(uint32_t id, uint32_t ms) override { timers[id] = ms; }
    void KillTimer(uint32_t id) override { timers.erase(id); }
    // Any mode other than Show counts as hidden.
    void Show(platform::ShowMode mode) override { visible = mode == platform::ShowMode::Show; }
    bool IsVisible() const override { return visible; }
    bool IsMinimized() const override { return false; }
    void SetIcon(int) override {}
    // This only records the result. RunModal reads ended to decide whether the script runs and
    // whether it must close the box itself.
    void EndDialog(int result) override
    {
        ended = true;
        endResult = result;
    }
    bool HasFocusInside() const override { return false; }
    void SetItemText(int id, const std::string& text) override { At(id).text = text; }
    std::string GetItemText(int id) const override { return At(id).text; }
    void EnableItem(int id, bool enable) override { At(id).enabled = enable; }
    bool IsItemEnabled(int id) const override { return At(id).enabled; }
    void ShowItem(int id, bool show) override { At(id).visible = show; }
    bool IsItemVisible(int id) const override { return At(id).visible; }
    void SetItemFont(int id, const platform::Font& font) override { At(id).font = font; }
    platform::Font GetItemFont(int id) const override { return At(id).font; }
    void CheckItem(int id, bool checked) override { At(id).checked = checked; }
    bool IsItemChecked(int id) const override { return At(id).checked; }
    void CheckRadioButton(int, int, int) override {}
    void SetFocusItem(int) override {}
    void ListReset(int id) override
    {
        At(id).items.clear();
        At(id).curSel = -1;
    }
    int ListAdd(int id, const std::string& text) override
    {
        At(id).items.push_back(text);
        // Returns the new item's index, for example 0 for the first item after ListReset.
        return static_cast<int>(At(id).items.size()) - 1;
    }
    int ListCount(int id) const override { return static_cast<int>(At(id).items.size()); }
    std::string ListText(int id, int index) const override
    {
        const auto& items = At(id).items;
        // An index out of range gives an empty string instead of throwing.
        return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : std::string();
    }
    int ListCurSel(int id) const override { return At(id).curSel; }
    void ListSetCurSel(int id, int index) override
    {
        // An index outside the list clears the selection. With three items, 2 selects the last
        // one, while 3 or -2 give -1.
        At(id).curSel = index >= 0 && index < ListCount(id) ? index : -1;
    }
    // Setting the range does not clamp the current position again. Only SliderSetPos clamps.
    void SliderSetRange(int id, int min, int max) override
    {
        At(id).sliderMin = min;
        At(id).sliderMax = max;
    }
    void SliderSetPos(int id, int pos) override
    {
        auto& s = At(id);
        // The position is clamped into the range. With 0 to 100, a pos of 150 becomes 100 and -5
        // becomes 0.
        s.sliderPos = pos < s.sliderMin ? s.sliderMin : pos > s.sliderMax ? s.sliderMax : pos;
    }
    int SliderPos(int id) const override { return At(id).sliderPos; }

    int dialogId = 0;
    std::map<int, ControlState> controls;
    std::map<uint32_t, uint32_t> timers;
    std::deque<std::tuple<platform::MessageId, platform::WParam, platform::LParam>> posted;
    bool visible = false;
    bool ended = false;
    bool destroyed = false;
    int endResult = 0;

private:
    // Not owned. The procedure must outlive the window, since the destructor still sends to it.
    platform::IWindowProc* m_proc;
    platform::WindowHandle m_handle;
};

// The text and caption of one MessageBox call, kept in the order the calls were made.
struct ShownBox {
    std::string text;
    std::string caption;
};

class FakeUi : public platform::IUi {
public:
    // What the user does in a modal run of dialog `id`; without a script the
    // box is closed with its close box.
    std::map<int, std::function<void(FakeWindow&)>> scripts;
    std::vector<ShownBox> boxes;
    std::vector<int> opened;        // dialog ids in creation order
    FakeWindow* current = nullptr;  // the dialog being run

    // The parent is ignored. The dialog id is appended to opened, and WM_INITDIALOG is sent before
    // the window is returned, so the procedure's initialisation runs before the caller holds the
    // pointer.
    std::unique_ptr<platform::IWindow> CreateDialogWindow(const platform::DialogTemplate& tmpl,
                                                          platform::IWindowProc& proc, platform::IWindow*) override
    {
        auto w = std::make_unique<FakeWindow>(tmpl, &proc);
        opened.push_back(tmpl.id);
        w->Send(platform::WM_INITDIALOG, 0, 0);
        return w;
    }
    // The static_cast requires a window made by this FakeUi. If the dialog already ended, for
    // instance during WM_INITDIALOG, no script runs. Otherwise the script for dialogId plays, and
    // then WM_CLOSE is sent if the box is still open. If nothing calls EndDialog, the result is
    // the default 0, and current is set only for the length of the run.
    int RunModal(platform::IWindow& window) override
    {
        auto& w = static_cast<FakeWindow&>(window);
        current = &w;
        w.visible = true;
        if (!w.ended) {
            auto it = scripts.find(w.dialogId);
            if (it != scripts.end()) it->second(w);
            if (!w.ended) w.Send(platform::WM_CLOSE, 0, 0);
        }
        w.visible = false;
        current = nullptr;
        return w.endResult;
    }
    void MessageBox(platform::IWindow*, const std::string& text, const std::string& caption) override
    {
        boxes.push_back({text, caption});
    }
    // No tray exists: TrayAvailable reports false and TrayAdd fails.
    bool TrayAvailable() const override { return false; }
    bool TrayAdd(platform::IWindow&, int, const std::string&, platform::MessageId) override { return false; }
    void TrayModify(int) override {}
    void TrayDelete() override {}
    int TrayIcon() const override { return 0; }
    void TrackPopupMenu(const platform::MenuTemplate&, platform::Point, platform::IWindow&) override {}
    platform::Point CursorPos() const override { return {}; }
    // Claiming single instance always succeeds, so no test is stopped as a second instance.
    bool ClaimSingleInstance(const std::string&) override { return true; }
    // Throwing lets a test catch the exit instead of the process ending. Because the function
    // never returns normally, [[noreturn]] holds.
    [[noreturn]] void ExitProcess(int) override { throw std::runtime_error("ExitProcess"); }
};

}  // namespace fakes
