// Windowing services: dialogs, message boxes, the tray icon and its menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/Window.h"

namespace platform {

struct MenuItem {
    std::string text;
    int commandId = 0;
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItem> items;  // the first pop-up's items
};

class IUi {
public:
    virtual ~IUi() = default;

    // Creates the dialog described by `tmpl` (hidden until shown or run) and
    // sends it WM_INITDIALOG. `proc` must outlive the window.
    virtual std::unique_ptr<IWindow> CreateDialogWindow(const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent) = 0;
    // Shows the window and runs a modal loop until EndDialog; returns its
    // result. A window that ended itself during WM_INITDIALOG returns at once.
    // Either way the window is destroyed before the call returns: its
    // procedure gets WM_DESTROY once, and nothing after it.
    virtual int RunModal(IWindow& window) = 0;

    // A modal box with one OK button. `owner` may be null. An empty caption
    // means the application's title.
    virtual void MessageBox(IWindow* owner, const std::string& text, const std::string& caption) = 0;

    // The notification-area icon. Clicks arrive at `owner` as `callbackMsg`
    // with wParam = 0 (the icon id) and lParam = WM_LBUTTONDOWN / WM_RBUTTONDOWN.
    virtual bool TrayAvailable() const = 0;
    virtual bool TrayAdd(IWindow& owner, int iconId, const std::string& tip, MessageId callbackMsg) = 0;
    virtual void TrayModify(int iconId) = 0;
    virtual void TrayDelete() = 0;
    virtual int TrayIcon() const = 0;  // the icon shown now; 0 = none

    // Shows the menu's items at `at`; the chosen command reaches `owner` as
    // WM_COMMAND.
    virtual void TrackPopupMenu(const MenuTemplate& menu, Point at, IWindow& owner) = 0;
    virtual Point CursorPos() const = 0;

    // Claims the program's single-instance key; false while another copy
    // holds it (hidden or not). Held until the process ends.
    virtual bool ClaimSingleInstance(const std::string& key) = 0;

    // Ends the process at once with `code`, without the run-time's exit
    // processing.
    [[noreturn]] virtual void ExitProcess(int code) = 0;
};

}  // namespace platform
