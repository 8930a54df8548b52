// The windowing services on Qt Widgets: dialogs, message boxes, the tray
// icon with its menu, the single-instance lock.
#pragma once

#include <memory>
#include <string>

#include <QPointer>

#include "platform/Ui.h"

class QSystemTrayIcon;
class QWidget;

namespace platform::qt {

// Title of message boxes that name no caption.
inline constexpr const char* kApplicationTitle = "KR615";

class QtUi final : public IUi {
public:
    // Needs a QApplication.
    QtUi();
    ~QtUi() override;
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;

    std::unique_ptr<IWindow> CreateDialogWindow(const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent) override;
    int RunModal(IWindow& window) override;
    void MessageBox(IWindow* owner, const std::string& text, const std::string& caption) override;
    bool TrayAvailable() const override;
    bool TrayAdd(IWindow& owner, int iconId, const std::string& tip, MessageId callbackMsg) override;
    void TrayModify(int iconId) override;
    void TrayDelete() override;
    int TrayIcon() const override;
    void TrackPopupMenu(const MenuTemplate& menu, Point at, IWindow& owner) override;
    Point CursorPos() const override;
    bool ClaimSingleInstance(const std::string& key) override;
    [[noreturn]] void ExitProcess(int code) override;

    // The tray icon object while one is added (tests); null otherwise.
    QSystemTrayIcon* Tray() const { return m_tray.get(); }
    // Where the lock file of `key` lives.
    static std::string LockPathFor(const std::string& key);

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
    int m_trayIconId = 0;
    IWindow* m_trayOwner = nullptr;
    QPointer<QWidget> m_trayOwnerWidget;
    MessageId m_trayCallback = 0;
    int m_instanceLockFd = -1;
};

}  // namespace platform::qt
