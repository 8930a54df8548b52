#include "platform/qt/QtUi.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "platform/Messages.h"
#include "platform/qt/QtFonts.h"
#include "platform/qt/QtIcons.h"
#include "platform/qt/QtWindow.h"

namespace platform::qt {
namespace {

QWidget* WidgetOf(IWindow* window)
{
    auto* qw = dynamic_cast<QtWindow*>(window);
    return qw ? qw->Widget() : nullptr;
}

}  // namespace

QtUi::QtUi()
{
    InstallFontSubstitutions();
    // The program lives in the tray with its window hidden: closing a message
    // box must not end the application's loops.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtUi::~QtUi()
{
    if (m_instanceLockFd >= 0) ::close(m_instanceLockFd);
}

std::unique_ptr<IWindow> QtUi::CreateDialogWindow(const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent)
{
    auto window = std::make_unique<QtWindow>(tmpl, proc, WidgetOf(parent));
    window->Send(WM_INITDIALOG, 0, 0);
    return window;
}

int QtUi::RunModal(IWindow& window)
{
    auto* qw = dynamic_cast<QtWindow*>(&window);
    return qw ? qw->RunModal() : -1;
}

void QtUi::MessageBox(IWindow* owner, const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption.empty() ? std::string(kApplicationTitle) : caption),
                    QString::fromStdString(text), QMessageBox::Ok, WidgetOf(owner));
    box.setTextFormat(Qt::PlainText);
    // Blocks its owner only; the tray icon stays usable meanwhile.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

bool QtUi::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool QtUi::TrayAdd(IWindow& owner, int iconId, const std::string& tip, MessageId callbackMsg)
{
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(), [this](QSystemTrayIcon::ActivationReason reason) {
            if (!m_trayOwner || !m_trayOwnerWidget) return;
            LParam mouse = 0;
            if (reason == QSystemTrayIcon::Trigger) mouse = WM_LBUTTONDOWN;
            else if (reason == QSystemTrayIcon::Context) mouse = WM_RBUTTONDOWN;
            else return;
            m_trayOwner->Post(m_trayCallback, 0, mouse);
        });
    }
    m_trayOwner = &owner;
    m_trayOwnerWidget = WidgetOf(&owner);
    m_trayCallback = callbackMsg;
    m_trayIconId = iconId;
    // The tip holds at most 63 characters, as the notification area allows.
    m_tray->setToolTip(QString::fromStdString(tip.substr(0, 63)));
    m_tray->setIcon(IconFor(iconId));
    // Shown even without a tray host now: Qt embeds it when one appears.
    m_tray->show();
    return TrayAvailable();
}

void QtUi::TrayModify(int iconId)
{
    if (!m_tray || iconId == m_trayIconId) return;
    m_trayIconId = iconId;
    m_tray->setIcon(IconFor(iconId));
}

void QtUi::TrayDelete()
{
    if (!m_tray) return;
    m_tray->hide();
    m_tray.reset();
    m_trayIconId = 0;
    m_trayOwner = nullptr;
    m_trayOwnerWidget = nullptr;
}

int QtUi::TrayIcon() const { return m_tray ? m_trayIconId : 0; }

void QtUi::TrackPopupMenu(const MenuTemplate& menu, Point at, IWindow& owner)
{
    QMenu popup(WidgetOf(&owner));
    for (const auto& item : menu.items) {
        QAction* a = popup.addAction(QString::fromStdString(item.text));
        a->setData(item.commandId);
    }
    // Centred horizontally on the point, top edge at the point.
    const QPoint pos(at.x - popup.sizeHint().width() / 2, at.y);
    const QAction* chosen = popup.exec(pos);
    if (chosen) owner.Post(WM_COMMAND, MakeWParam(static_cast<uint16_t>(chosen->data().toInt()), 0), 0);
}

Point QtUi::CursorPos() const
{
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

std::string QtUi::LockPathFor(const std::string& key)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    std::string name;
    for (unsigned char ch : key) name += (std::isalnum(ch) || ch == '-' || ch == '.') ? static_cast<char>(ch) : '_';
    if (name.empty()) name.push_back('_');
    return (dir + "/" + QString::fromStdString(name) + ".lock").toStdString();
}

bool QtUi::ClaimSingleInstance(const std::string& key)
{
    if (m_instanceLockFd >= 0) return true;
    // An advisory lock held by the running copy; the kernel drops it when that
    // copy ends in any way, so a crash leaves nothing stale. Close-on-exec,
    // so programs we start do not inherit it.
    const std::string path = LockPathFor(key);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no lock possible here: do not refuse to run
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_instanceLockFd = fd;
    return true;
}

void QtUi::ExitProcess(int code) { std::_Exit(code); }

}  // namespace platform::qt
