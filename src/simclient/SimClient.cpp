#include "simclient/SimClient.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingReply>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include "LinkAdaptors.h"
#include "LinkProxies.h"
#include "platform/dbus/LinkNames.h"

namespace {

using platform::dbus::kClientPath;
using platform::dbus::kClientService;
constexpr char kAccessDeniedText[] = "ERROR 7 Access denied";
constexpr char kLoggedOutText[] = "CONNSTATUS LOGGEDOUT";
// Limit for each Attach and Notify callback; a program that never answers blocks the simulator for
// at most 10 seconds per callback.
constexpr int kNotifyTimeoutMs = 10000;

// Base 0 follows C conventions, so "0x8001" reads as hex and "010" as octal 8; a blank or
// non-numeric text gives false.
bool ParseStatus(const QString& text, uint& status)
{
    bool ok = false;
    status = text.trimmed().toUInt(&ok, 0);  // decimal or 0x...
    return ok;
}

}  // namespace

// m_options is declared before m_nextCallId, so it is already built when the call id counter is
// seeded from it.
SimClient::SimClient(QDBusConnection connection, SimClientOptions options, QTextStream& out)
    : m_connection(std::move(connection)), m_options(std::move(options)), m_out(out),
      m_nextCallId(m_options.firstCallId)
{
    // The adaptor is a child of this object and is published when Start registers the object with
    // ExportAdaptors.
    new APIAdaptor(this);  // owned by this object, exported with it
    m_programWatch.setConnection(m_connection);
    // Only departures matter; a program arriving is learned from its own Discover call.
    m_programWatch.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_programWatch, &QDBusServiceWatcher::serviceUnregistered, this, &SimClient::OnProgramGone);
}

void SimClient::WatchProgram(const QString& program)
{
    // Only one program is watched at a time, so a new Discover sender replaces the previous one.
    m_programWatch.setWatchedServices({program});
    // It may have gone before the watch was in place.
    if (QDBusConnectionInterface* bus = m_connection.interface(); bus && !bus->isServiceRegistered(program).value())
        OnProgramGone(program);
}

// The program that the calls were placed or answered for has left the bus
// (ended, killed or crashed): nobody can hang them up any more, so they end
// here rather than stay up.
void SimClient::OnProgramGone(const QString& program)
{
    // A late signal for a program that has already been replaced by another sender is ignored.
    if (program != m_program) return;
    Log(QStringLiteral("** program %1 left the bus").arg(program));
    // QSet order is unspecified; sorting keeps the transcript the same from run to run.
    QList<int> placed = m_liveCalls.values();
    std::sort(placed.begin(), placed.end());
    for (int id : placed) Log(QStringLiteral("** call %1 FINISHED (placed for %2)").arg(id).arg(program));
    QStringList answered = m_answered.values();
    answered.sort();
    for (const QString& id : answered) Log(QStringLiteral("** call %1 FINISHED (answered for %2)").arg(id, program));
    m_liveCalls.clear();
    m_answered.clear();
    // With no program recorded, later SendAttach and SendNotify only log that there is no one to
    // reach.
    m_program.clear();
    m_link.clear();
    m_programWatch.setWatchedServices({});
}

bool SimClient::Start()
{
    // The object is published before the name is claimed, so a caller that finds the name also
    // finds the object.
    if (!m_connection.isConnected()) {
        Log(QStringLiteral("!! no session bus"));
        return false;
    }
    if (!m_connection.registerObject(QString::fromLatin1(kClientPath), this, QDBusConnection::ExportAdaptors)) {
        Log(QStringLiteral("!! cannot publish %1").arg(QString::fromLatin1(kClientPath)));
        return false;
    }
    if (!m_connection.registerService(QString::fromLatin1(kClientService))) {
        Log(QStringLiteral("!! cannot own %1: %2").arg(QString::fromLatin1(kClientService), m_connection.lastError().message()));
        return false;
    }
    Log(QStringLiteral("ready %1").arg(m_connection.baseService()));
    return true;
}

void SimClient::Log(const QString& line)
{
    m_out << line << '\n';
    m_out.flush();
}

void SimClient::Discover(const QDBusObjectPath& link)
{
    // The incoming call is captured here because it is needed later to build a reply that may be
    // sent from a timer or a control line.
    const QDBusMessage message = QDBusContext::message();
    Log(QStringLiteral("<- Discover from %1 link %2").arg(message.service(), link.path()));
    // A Discover from a different sender takes over; the link path is refreshed on every Discover,
    // even from the same program.
    if (m_program != message.service()) {
        m_program = message.service();
        WatchProgram(m_program);
    }
    m_link = link.path();
    // The slot's own return is discarded; the reply goes out through createReply in AnswerDiscover
    // or TakeCommand.
    setDelayedReply(true);
    if (m_options.hang) {
        Log(QStringLiteral("   (hung: no answer)"));
        // Held calls wait in arrival order until "hang off" replays them.
        m_held.append(message);
        return;
    }
    AnswerDiscover(message);
}

void SimClient::AnswerDiscover(const QDBusMessage& message)
{
    m_connection.send(message.createReply());
    Log(QStringLiteral("-> Discover answered"));
    // The first discovery takes firstAttach and each later one laterAttach, and an empty list
    // sends no Attach. With "--attach 1,0" and a 100 ms delay, Attach(1) goes out at 100 ms and
    // Attach(0) at 200 ms, because delays add up.
    const QList<uint> replies = m_discoveries++ == 0 ? m_options.firstAttach : m_options.laterAttach;
    int delay = 0;
    for (uint status : replies) {
        delay += m_options.attachDelayMs;
        // Each timer fires after the Discover reply has been sent, so the program always sees the
        // reply before any Attach.
        QTimer::singleShot(delay, this, [this, status] { SendAttach(status); });
    }
}

bool SimClient::Command(const QString& text)
{
    const QDBusMessage message = QDBusContext::message();
    Log(QStringLiteral("<- Command from %1: %2").arg(message.service(), text));
    setDelayedReply(true);
    if (m_options.hang) {
        Log(QStringLiteral("   (hung: no answer)"));
        m_held.append(message);
        return false;
    }
    // The notification applies once, to the next command only, and std::exchange clears it.
    if (!m_notifyDuringCommand.isEmpty()) {
        // Call back first and answer the command only after the program has
        // answered the notification.
        const QString text2 = std::exchange(m_notifyDuringCommand, QString());
        // SendNotify waits for the program's answer before it runs the callback, so the command
        // reply follows the notification answer.
        SendNotify(text2, [this, message] { TakeCommand(message); });
        return false;
    }
    if (m_options.commandDelayMs > 0) {
        QTimer::singleShot(m_options.commandDelayMs, this, [this, message] { TakeCommand(message); });
        return false;
    }
    TakeCommand(message);
    return false;
}

void SimClient::TakeCommand(const QDBusMessage& message)
{
    // The text is read back from the stored call, because a delayed or held command runs after the
    // slot has returned.
    const QString text = message.arguments().value(0).toString();
    // A refused command gets a false reply and has no effect on any call.
    const bool accepted = !m_options.refuse;
    m_connection.send(message.createReply(accepted));
    Log(QStringLiteral("-> Command answer %1").arg(accepted ? "true" : "false"));
    if (!accepted) return;

    static const QRegularExpression kCall(QStringLiteral("^CALL (\\S+)$"));
    static const QRegularExpression kSetCall(QStringLiteral("^SET CALL (\\S+) STATUS (\\S+)$"));
    if (const auto call = kCall.match(text); call.hasMatch()) {
        // Outgoing ids rise from firstCallId: with the default of 15, the first CALL is 15 and the
        // next is 16.
        const int id = m_nextCallId++;
        m_liveCalls.insert(id);
        QTimer::singleShot(m_options.routingDelayMs, this, [this, id] {
            // Both timers check the set, so a call ended before its timer fires sends no further
            // progress. By default ROUTING comes at 100 ms and INPROGRESS at 1100 ms.
            if (!m_liveCalls.contains(id)) return;
            SendNotify(QStringLiteral("CALL %1 STATUS ROUTING").arg(id));
            QTimer::singleShot(m_options.progressDelayMs, this, [this, id] {
                if (m_liveCalls.contains(id)) SendNotify(QStringLiteral("CALL %1 STATUS INPROGRESS").arg(id));
            });
        });
    } else if (const auto set = kSetCall.match(text); set.hasMatch()) {
        // The id is kept as text for the string sets; for m_liveCalls a non-numeric id converts to
        // 0.
        const QString id = set.captured(1);
        const QString status = set.captured(2);
        if (status == QLatin1String("FINISHED")) {
            m_liveCalls.remove(id.toInt());
            m_answered.remove(id);
            // Hanging up an incoming call that was never answered refuses it.
            const bool refused = m_ringing.remove(id);
            SendNotify(QStringLiteral("CALL %1 STATUS %2").arg(id, refused ? QStringLiteral("REFUSED") : status));
        } else if (status == QLatin1String("INPROGRESS")) {
            // Only a ringing call moves into m_answered, but INPROGRESS is notified for any id.
            if (m_ringing.remove(id)) m_answered.insert(id);
            SendNotify(QStringLiteral("CALL %1 STATUS INPROGRESS").arg(id));
        }
    }
}

void SimClient::SendAttach(uint status)
{
    if (m_program.isEmpty()) {
        Log(QStringLiteral("!! no program to attach"));
        return;
    }
    // A fresh proxy is built each time, so it always targets the current program and link path.
    ComSkypeAPIClientInterface program(m_program, m_link, m_connection);
    program.setTimeout(kNotifyTimeoutMs);
    Log(QStringLiteral("-> Attach %1 (0x%2) to %3").arg(status).arg(status, 0, 16).arg(m_program));
    QDBusPendingReply<int> answer = program.Attach(status);
    // This blocks the event loop, so timers and incoming calls wait until the program answers or
    // the timeout runs out.
    answer.waitForFinished();
    const QDBusMessage reply = answer.reply();
    if (reply.type() == QDBusMessage::ReplyMessage)
        Log(QStringLiteral("<- Attach answer %1").arg(reply.arguments().value(0).toInt()));
    else
        Log(QStringLiteral("!! Attach failed: %1").arg(reply.errorName()));
}

void SimClient::SendNotify(const QString& text, std::function<void()> then)
{
    if (m_program.isEmpty()) {
        Log(QStringLiteral("!! no program to notify"));
        // The continuation still runs with no program, so a command waiting on a notification
        // still gets its reply.
        if (then) then();
        return;
    }
    ComSkypeAPIClientInterface program(m_program, m_link, m_connection);
    program.setTimeout(kNotifyTimeoutMs);
    Log(QStringLiteral("-> Notify: %1").arg(text));
    // Like a client that sends its notifications synchronously: nothing else
    // is taken until the program has answered.
    QDBusPendingReply<int> answer = program.Notify(text);
    answer.waitForFinished();
    const QDBusMessage reply = answer.reply();
    if (reply.type() == QDBusMessage::ReplyMessage)
        Log(QStringLiteral("<- Notify answer %1").arg(reply.arguments().value(0).toInt()));
    else
        Log(QStringLiteral("!! Notify failed: %1").arg(reply.errorName()));
    // The continuation runs whether the notification succeeded or failed.
    if (then) then();
}

bool SimClient::Control(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    // Blank lines and lines starting with # count as handled and are not written to the
    // transcript.
    if (line.isEmpty() || line.startsWith('#')) return true;
    // The first word picks the action; rest keeps the remainder as one string for "notify", and
    // args splits it for the count checks.
    const QString word = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1).trimmed();
    const QStringList args = rest.split(' ', Qt::SkipEmptyParts);
    Log(QStringLiteral("## %1").arg(line));

    if (word == QLatin1String("ring") && args.size() == 1) {
        m_ringing.insert(args[0]);
        SendNotify(QStringLiteral("CALL %1 STATUS RINGING").arg(args[0]));
    } else if (word == QLatin1String("status") && args.size() == 2) {
        // Only these four ending statuses stop tracking the call; any status pushed this way also
        // ends ringing.
        if (args[1] == QLatin1String("FINISHED") || args[1] == QLatin1String("MISSED")
            || args[1] == QLatin1String("REFUSED") || args[1] == QLatin1String("FAILED")) {
            m_liveCalls.remove(args[0].toInt());
            m_answered.remove(args[0]);
        }
        m_ringing.remove(args[0]);
        SendNotify(QStringLiteral("CALL %1 STATUS %2").arg(args[0], args[1]));
    } else if (word == QLatin1String("notify") && !rest.isEmpty()) {
        SendNotify(rest);
    } else if (word == QLatin1String("denied") && args.isEmpty()) {
        SendNotify(QString::fromLatin1(kAccessDeniedText));
    } else if (word == QLatin1String("logout") && args.isEmpty()) {
        SendNotify(QString::fromLatin1(kLoggedOutText));
    } else if (word == QLatin1String("attach") && args.size() == 1) {
        uint status = 0;
        // A status that does not parse makes the control line fail and sends nothing.
        if (!ParseStatus(args[0], status)) return false;
        SendAttach(status);
    } else if (word == QLatin1String("refuse") && (rest == QLatin1String("on") || rest == QLatin1String("off"))) {
        // The setting is read in TakeCommand, so it also applies to held commands replayed later.
        m_options.refuse = rest == QLatin1String("on");
    } else if (word == QLatin1String("hang") && (rest == QLatin1String("on") || rest == QLatin1String("off"))) {
        m_options.hang = rest == QLatin1String("on");
        if (!m_options.hang) {
            // Answer what was held, in order.
            const QList<QDBusMessage> held = std::exchange(m_held, {});
            for (const QDBusMessage& message : held) {
                // Only Discover and Command calls are ever held, so anything that is not Discover
                // is a command.
                if (message.member() == QLatin1String("Discover"))
                    AnswerDiscover(message);
                else
                    TakeCommand(message);
            }
        }
    } else if (word == QLatin1String("notify-during-command") && !rest.isEmpty()) {
        m_notifyDuringCommand = rest;
    } else if (word == QLatin1String("quit") && args.isEmpty()) {
        Q_EMIT quitRequested();
    } else {
        Log(QStringLiteral("!! unknown control: %1").arg(line));
        return false;
    }
    return true;
}
