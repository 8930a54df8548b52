// Windows, timers, message boxes, tray and menus, in process and
// deterministic. Posted messages wait in one queue until the test runs them
// (RunPending); timers fire as the test advances virtual time (Advance).
// Modal runs are driven by scripts the test installs per dialog id.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Ui.h"

namespace platform::sim {

class SimClock;
class SimLog;
class SimUi;

// Thrown by ExitProcess so that a test sees the exit code; nothing after
// the call runs, as with a real process end.
struct ProcessExit {
    int code = 0;
};

struct SimControl {
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    Font font;
    std::vector<std::string> items;  // list and combo boxes
    int curSel = -1;
    int sliderMin = 0, sliderMax = 100, sliderPos = 0;
    TextAlign align = TextAlign::Left;
};

class SimWindow final : public IWindow {
public:
    SimWindow(SimUi& ui, WindowHandle handle, const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent);
    ~SimWindow() override;

    WindowHandle Handle() const override { return m_handle; }
    void Post(MessageId msg, WParam wParam, LParam lParam) override;
    LResult Send(MessageId msg, WParam wParam, LParam lParam) override;
    void SetTimer(uint32_t id, uint32_t ms) override;
    void KillTimer(uint32_t id) override;
    void Show(ShowMode mode) override;
    bool IsVisible() const override { return m_visible; }
    bool IsMinimized() const override { return m_minimized; }
    void Minimize() override;
    void SetIcon(int iconId) override { m_icon = iconId; }
    void EndDialog(int result) override;
    bool HasFocusInside() const override;

    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void ShowItem(int id, bool show) override;
    bool IsItemVisible(int id) const override;
    void SetItemFont(int id, const Font& font) override;
    Font GetItemFont(int id) const override;
    void CheckItem(int id, bool checked) override;
    bool IsItemChecked(int id) const override;
    void CheckRadioButton(int first, int last, int check) override;
    void SetFocusItem(int id) override;

    void ListReset(int id) override;
    int ListAdd(int id, const std::string& text) override;
    int ListCount(int id) const override;
    std::string ListText(int id, int index) const override;
    int ListCurSel(int id) const override;
    void ListSetCurSel(int id, int index) override;

    void SliderSetRange(int id, int min, int max) override;
    void SliderSetPos(int id, int pos) override;
    int SliderPos(int id) const override;

    // Test side.
    const DialogTemplate& Template() const { return m_template; }
    int DialogId() const { return m_template.id; }
    bool HasControl(int id) const { return m_controls.count(id) != 0; }
    const SimControl* Control(int id) const;
    // A user's click: WM_COMMAND (id, BN_CLICKED) when the control exists,
    // is visible and enabled (an automatic radio button checks itself
    // first); false when the click could not happen.
    bool Click(int id);
    // The Escape key: WM_COMMAND IDCANCEL.
    void PressEscape();
    // The Enter key: clicks the focused push button if it is enabled,
    // else WM_COMMAND IDOK, the dialog's default command.
    void PressEnter();
    // The caption's close box: WM_SYSCOMMAND SC_CLOSE.
    void PressCloseBox();
    // A user's typing into an edit box: the text, then EN_CHANGE.
    bool Type(int id, const std::string& text);
    // A user's choice in a list box: the selection, then LBN_SELCHANGE.
    bool SelectListItem(int id, int index);
    // A user's move of a slider: the position, then WM_HSCROLL.
    bool MoveSlider(int id, int pos);
    void SetMinimized(bool minimized) { m_minimized = minimized; }
    int Icon() const { return m_icon; }
    int FocusedItem() const { return m_focusItem; }
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }
    bool Destroyed() const { return m_destroyed; }
    // Ends the window's life as the framework would after a modal run:
    // WM_DESTROY once, then no more messages or timers.
    void Destroy();

private:
    friend class SimUi;
    SimControl* Find(int id);
    const SimControl* Find(int id) const;

    SimUi& m_ui;
    WindowHandle m_handle;
    DialogTemplate m_template;
    IWindowProc& m_proc;
    IWindow* m_parent;
    std::map<int, SimControl> m_controls;
    bool m_visible = false;
    bool m_minimized = false;
    bool m_needsPaint = false;
    int m_icon = 0;
    int m_focusItem = kNoId;
    bool m_ended = false;
    int m_result = 0;
    bool m_destroyed = false;
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    WindowHandle owner = kNoWindow;
};

struct PopupMenuRecord {
    int menuId = 0;
    std::vector<MenuItem> items;
    Point at;
    WindowHandle owner = kNoWindow;
};

struct TrayRecord {
    bool added = false;
    bool deleted = false;
    int iconId = 0;
    std::string tip;
    MessageId callbackMsg = 0;
    WindowHandle owner = kNoWindow;
    std::vector<int> iconHistory;  // every icon set, in order (add and modify)
};

class SimUi final : public IUi {
public:
    SimUi(SimClock& clock, SimLog& log);
    ~SimUi() override;

    std::unique_ptr<IWindow> CreateDialogWindow(const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent) override;
    int RunModal(IWindow& window) override;
    void MessageBox(IWindow* owner, const std::string& text, const std::string& caption) override;
    bool TrayAvailable() const override { return m_trayAvailable; }
    bool TrayAdd(IWindow& owner, int iconId, const std::string& tip, MessageId callbackMsg) override;
    void TrayModify(int iconId) override;
    void TrayDelete() override;
    int TrayIcon() const override;
    void TrackPopupMenu(const MenuTemplate& menu, Point at, IWindow& owner) override;
    Point CursorPos() const override { return m_cursor; }
    bool ClaimSingleInstance(const std::string& key) override;
    [[noreturn]] void ExitProcess(int code) override;

    // Runs posted messages in posting order, then pending paints, until
    // none is left; returns how many were delivered.
    int RunPending();
    // Moves virtual time forward by `ms`, running posted messages, paints
    // and due timers in time order (ties in arming order).
    void Advance(uint64_t ms);
    // Number of messages waiting.
    std::size_t PendingCount() const;

    // Modal runs: the script for the dialog id runs while the box is up; if
    // the box has not ended when the script returns, it ends with the
    // script's result. Without a script, an open box is cancelled
    // (WM_COMMAND IDCANCEL) as a user's Escape would.
    using ModalScript = std::function<int(SimWindow&)>;
    void SetModalScript(int dialogId, ModalScript script);
    void ClearModalScript(int dialogId);
    // Runs while a message box is up (after it was recorded).
    void SetMessageBoxScript(std::function<void(const MessageBoxRecord&)> script);
    // Chooses a popup menu command (0 = dismissed); the command is posted
    // to the owner as WM_COMMAND.
    void SetMenuScript(std::function<int(const PopupMenuRecord&)> script);

    void SetTrayAvailable(bool available) { m_trayAvailable = available; }
    void SetCursorPos(Point at) { m_cursor = at; }
    // Another copy holds `key`.
    void HoldInstanceKey(const std::string& key) { m_instanceKeys.insert(key); }
    // Keyboard focus on `window` (nullptr: on another program).
    void SetFocusWindow(IWindow* window) { m_focus = window ? window->Handle() : kNoWindow; }
    // A user's click on the tray icon (WM_LBUTTONDOWN / WM_RBUTTONDOWN),
    // sent to its owner; false when no icon is shown.
    bool ClickTray(MessageId mouseMsg);

    const std::vector<MessageBoxRecord>& MessageBoxes() const { return m_messageBoxes; }
    const std::vector<PopupMenuRecord>& PopupMenus() const { return m_menus; }
    const TrayRecord& Tray() const { return m_tray; }
    std::vector<int> ModalRuns() const { return m_modalRuns; }  // dialog ids, in order
    // The newest live window made from dialog `dialogId`; nullptr if none.
    SimWindow* FindWindow(int dialogId) const;
    SimWindow* FromHandle(WindowHandle handle) const;
    // Timers armed on a window: id -> period in ms.
    std::map<uint32_t, uint32_t> TimersOf(const IWindow& window) const;
    bool TimerArmed(const IWindow& window, uint32_t id) const;
    SimClock& Clock() { return m_clock; }
    SimLog& Log() { return m_log; }

private:
    friend class SimWindow;
    struct Posted {
        WindowHandle window;
        MessageId msg;
        WParam wParam;
        LParam lParam;
    };
    struct Timer {
        uint32_t period;
        uint64_t due;
        uint64_t seq;  // arming order, for ties
    };
    using TimerKey = std::pair<WindowHandle, uint32_t>;

    void Enqueue(const Posted& p);
    void Unregister(SimWindow& window);
    void ArmTimer(SimWindow& window, uint32_t id, uint32_t ms);
    void DisarmTimer(SimWindow& window, uint32_t id);
    bool DeliverOne();
    bool PaintOne();
    bool FireNextTimer(uint64_t until);

    SimClock& m_clock;
    SimLog& m_log;
    mutable std::mutex m_queueMutex;  // Post may come from any thread
    std::deque<Posted> m_queue;
    std::map<WindowHandle, SimWindow*> m_windows;
    WindowHandle m_nextHandle = 0x1000;
    std::map<TimerKey, Timer> m_timers;
    uint64_t m_timerSeq = 0;
    std::map<int, ModalScript> m_modalScripts;
    std::function<void(const MessageBoxRecord&)> m_messageBoxScript;
    std::function<int(const PopupMenuRecord&)> m_menuScript;
    std::vector<MessageBoxRecord> m_messageBoxes;
    std::vector<PopupMenuRecord> m_menus;
    std::vector<int> m_modalRuns;
    TrayRecord m_tray;
    bool m_trayAvailable = true;
    Point m_cursor{100, 100};
    std::set<std::string> m_instanceKeys;
    WindowHandle m_focus = kNoWindow;
};

}  // namespace platform::sim
