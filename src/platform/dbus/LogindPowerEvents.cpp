#include "platform/dbus/LogindPowerEvents.h"

#include <QDBusConnection>

#include "platform/Messages.h"
#include "platform/Window.h"

namespace platform::dbus {
namespace {

// A connection of our own, so that closing it touches nobody else's.
const QString kConnectionName = QStringLiteral("kr615-power");

}  // namespace

LogindPowerEvents::~LogindPowerEvents()
{
    if (m_connected) QDBusConnection::disconnectFromBus(kConnectionName);
}

void LogindPowerEvents::Deliver(IWindow& window)
{
    m_window = &window;
    if (m_connected) return;
    // libdbus reads DBUS_SYSTEM_BUS_ADDRESS. No bus: a connection that is not
    // connected, and silence.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kConnectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        return;
    }
    m_connected = true;
    // Matched on the well-known name: a logind that starts (or restarts)
    // later is heard as well; without one the match waits and costs nothing.
    bus.connect(QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
                QString::fromLatin1(kLogindManagerInterface), QString::fromLatin1(kPrepareForSleep), this,
                SLOT(OnPrepareForSleep(bool)));
}

void LogindPowerEvents::OnPrepareForSleep(bool sleeping)
{
    if (!sleeping && m_window) m_window->Post(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
}

}  // namespace platform::dbus
