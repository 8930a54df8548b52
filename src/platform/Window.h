// A window with a message procedure, as the logic sees it.
#pragma once

#include <string>

#include "platform/Types.h"

namespace platform {

class IWindow;

// The logic's side of a window: every event arrives here as a message, on
// the window's own thread.
class IWindowProc {
public:
    virtual ~IWindowProc() = default;
    // Return value as the message defines it; `handled` = false lets the
    // platform run its default handling afterwards (e.g. WM_SYSCOMMAND).
    virtual LResult WindowProc(IWindow& window, MessageId msg, WParam wParam, LParam lParam, bool& handled) = 0;
};

enum class ShowMode { Hide, Show };

class IWindow {
public:
    virtual ~IWindow() = default;

    virtual WindowHandle Handle() const = 0;

    // Thread-safe: queues the message for the window's thread; messages from
    // one thread arrive in posting order.
    virtual void Post(MessageId msg, WParam wParam, LParam lParam) = 0;
    // Runs the window procedure now; only from the window's thread.
    virtual LResult Send(MessageId msg, WParam wParam, LParam lParam) = 0;

    // One-shot or periodic is the handler's business: a timer fires every
    // `ms` until killed (as on the classic desktop); WM_TIMER with the id.
    virtual void SetTimer(uint32_t id, uint32_t ms) = 0;
    virtual void KillTimer(uint32_t id) = 0;

    virtual void Show(ShowMode mode) = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsMinimized() const = 0;
    // Minimises the window to the task bar; where that is not possible the
    // window stays as it is.
    virtual void Minimize() {}
    virtual void SetIcon(int iconId) = 0;

    // Ends a modal run with `result`; for the main window, destroys it
    // (WM_DESTROY follows).
    virtual void EndDialog(int result) = 0;
    // True when the keyboard focus is on this window or one of its controls.
    virtual bool HasFocusInside() const = 0;

    // Controls by id.
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string GetItemText(int id) const = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual bool IsItemEnabled(int id) const = 0;
    virtual void ShowItem(int id, bool show) = 0;
    virtual bool IsItemVisible(int id) const = 0;
    virtual void SetItemFont(int id, const Font& font) = 0;
    virtual Font GetItemFont(int id) const = 0;
    virtual void CheckItem(int id, bool checked) = 0;
    virtual bool IsItemChecked(int id) const = 0;
    // Checks `check` and clears the others in first..last.
    virtual void CheckRadioButton(int first, int last, int check) = 0;
    virtual void SetFocusItem(int id) = 0;

    // List boxes.
    virtual void ListReset(int id) = 0;
    virtual int ListAdd(int id, const std::string& text) = 0;
    virtual int ListCount(int id) const = 0;
    virtual std::string ListText(int id, int index) const = 0;
    virtual int ListCurSel(int id) const = 0;  // -1 = none
    virtual void ListSetCurSel(int id, int index) = 0;

    // Sliders.
    virtual void SliderSetRange(int id, int min, int max) = 0;
    virtual void SliderSetPos(int id, int pos) = 0;
    virtual int SliderPos(int id) const = 0;
};

}  // namespace platform
