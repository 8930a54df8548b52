/*
 * Serves this client's end of the link on the session bus. The program calls Discover and Command
 * on the published object; each call is answered by hand, and the program's link object is then
 * called back with Attach and Notify. Start must succeed first: it exports the object, claims the
 * well-known name without replacing an owner, and listens for the bus disconnecting. Discover
 * records the sender's unique name as the program and watches it, and its departure clears the
 * program, link path and queue. Outgoing calls share one queue, pumped from the event loop with
 * one call in flight, guarded by m_busy and m_pumpScheduled.
 */
#include "sipclient/SipLink.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "LinkAdaptors.h"
#include "LinkProxies.h"
#include "platform/dbus/LinkNames.h"

namespace sipclient {

namespace {

using platform::dbus::kClientPath;
using platform::dbus::kClientService;
// Like a client that sends synchronously: the next notification waits for
// the program's answer, or this long.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

SipLink::SipLink(QDBusConnection connection, SipLinkHandler& handler, std::function<void(const QString&)> log)
    : m_connection(std::move(connection)), m_handler(handler), m_log(std::move(log))
{
    new APIAdaptor(this);  // owned by this object, exported with it
    m_watcher.setConnection(m_connection);
    // Only departures matter here; which name is watched is set by Discover.
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
        // A departure of any name other than the current program, such as one replaced by a later
        // Discover, is ignored.
        if (name != m_program) return;
        m_log(QStringLiteral("program %1 left the bus").arg(name));
        m_watcher.removeWatchedService(name);
        m_program.clear();
        m_linkPath.clear();
        // Items meant for the departed program are dropped, and Queue refuses new ones until the
        // next Discover.
        m_out.clear();
        m_handler.OnProgramGone();
    });
}

bool SipLink::Start()
{
    if (!m_connection.isConnected()) {
        m_log(QStringLiteral("!! no session bus"));
        return false;
    }
    // ExportAdaptors publishes the adaptor made in the constructor, not this object's own slots.
    if (!m_connection.registerObject(QString::fromLatin1(kClientPath), this, QDBusConnection::ExportAdaptors)) {
        m_log(QStringLiteral("!! cannot publish %1").arg(QString::fromLatin1(kClientPath)));
        return false;
    }
    // Another client already running is not replaced.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_connection.interface()->registerService(
        QString::fromLatin1(kClientService), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // DontQueueService makes an owned name fail at once; the object is unpublished again, so a
    // failed Start leaves nothing on the bus.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_log(QStringLiteral("!! cannot own %1: another client runs").arg(QString::fromLatin1(kClientService)));
        m_connection.unregisterObject(QString::fromLatin1(kClientPath));
        return false;
    }
    // The empty service and the Local path catch the signal the bus library delivers when its own
    // connection drops.
    m_connection.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                         QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                         SLOT(OnBusDisconnected()));
    m_log(QStringLiteral("ready %1").arg(m_connection.baseService()));
    return true;
}

void SipLink::OnBusDisconnected()
{
    m_log(QStringLiteral("!! the session bus is gone"));
    Q_EMIT busLost();
}

void SipLink::Stop()
{
    m_connection.unregisterService(QString::fromLatin1(kClientService));
    m_connection.unregisterObject(QString::fromLatin1(kClientPath));
}

void SipLink::Discover(const QDBusObjectPath& link)
{
    // The incoming message is only available while the bus is dispatching this call.
    const QDBusMessage message = QDBusContext::message();
    m_log(QStringLiteral("<- Discover from %1 link %2").arg(message.service(), link.path()));
    if (message.service() != m_program) {
        if (!m_program.isEmpty()) m_watcher.removeWatchedService(m_program);
        m_program = message.service();
        m_watcher.addWatchedService(m_program);
        m_out.clear();  // what was meant for an earlier program is not sent to this one
    }
    m_linkPath = link.path();
    // The reply is sent by hand, before OnDiscover, so the program has its answer before anything
    // the handler queues.
    setDelayedReply(true);
    m_connection.send(message.createReply());
    m_handler.OnDiscover();
}

bool SipLink::Command(const QString& text)
{
    const QDBusMessage message = QDBusContext::message();
    setDelayedReply(true);
    // With no program recorded, every command is refused, and the short-circuit below never
    // reaches the handler.
    const bool fromProgram = !m_program.isEmpty() && message.service() == m_program;
    m_log(QStringLiteral("<- Command from %1: %2").arg(message.service(), text));
    // Only the program that discovered and was attached may place calls.
    const bool accepted = fromProgram && m_handler.OnCommand(text);
    // The answer goes out before any notification the command caused.
    m_connection.send(message.createReply(accepted));
    m_log(QStringLiteral("-> Command answer %1").arg(accepted ? "true" : "false"));
    // With the reply delayed, this return value is not what the caller receives.
    return accepted;
}

void SipLink::SendAttach(uint status)
{
    Queue({true, status, {}});
}

void SipLink::SendNotify(const QString& text)
{
    Queue({false, 0, text});
}

void SipLink::Queue(Outgoing item)
{
    // With no program, an item is logged and dropped, not kept for a later one.
    if (m_program.isEmpty()) {
        m_log(QStringLiteral("   (no program: not sent) %1").arg(item.attach ? QStringLiteral("Attach %1").arg(item.status) : item.text));
        return;
    }
    m_out.enqueue(std::move(item));
    // Sent from the event loop, so that a command's answer leaves first.
    if (!m_pumpScheduled) {
        m_pumpScheduled = true;
        QMetaObject::invokeMethod(this, [this] {
            m_pumpScheduled = false;
            SendNext();
        }, Qt::QueuedConnection);
    }
}

void SipLink::SendNext()
{
    // A call is in flight: its finished handler calls SendNext again.
    if (m_busy) return;
    if (m_out.isEmpty() || m_program.isEmpty()) {
        // Emitted whenever nothing remains to send, so a waiting shutdown can go on.
        Q_EMIT drained();
        return;
    }
    const Outgoing item = m_out.dequeue();
    ComSkypeAPIClientInterface program(m_program, m_linkPath, m_connection);
    // A program that never answers holds the queue at most 10 s for each item.
    program.setTimeout(kCallTimeoutMs);
    if (item.attach)
        m_log(QStringLiteral("-> Attach %1 (0x%2) to %3").arg(item.status).arg(item.status, 0, 16).arg(m_program));
    else
        m_log(QStringLiteral("-> Notify: %1").arg(item.text));
    const QDBusPendingCall pending =
        item.attach ? QDBusPendingCall(program.Attach(item.status)) : QDBusPendingCall(program.Notify(item.text));
    m_busy = true;
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    const QString what = item.attach ? QStringLiteral("Attach") : QStringLiteral("Notify");
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, what] {
        watcher->deleteLater();
        // A timeout ends as an error reply; either way the next item is sent, so one failure does
        // not stall the queue.
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            m_log(QStringLiteral("<- %1 answer %2").arg(what).arg(reply.arguments().value(0).toInt()));
        else
            m_log(QStringLiteral("!! %1 failed: %2").arg(what, reply.errorName()));
        m_busy = false;
        SendNext();
    });
}

}  // namespace sipclient
