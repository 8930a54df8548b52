// The program's end of the client link, for krsip's end-to-end cases:
// publishes /com/Skype/Client (Attach, Notify: each logged and answered 1)
// and, on lines from standard input, discovers the client and sends
// commands. One line per event on standard output, flushed at once:
//   <- Attach 0            an attach reply
//   <- Notify: TEXT        a notification
//   -> Discover            / -> Command: TEXT      sent
//   <- Command answer true|false                   the command's answer
// Input lines: "discover", "command TEXT", "quit". An attach reply 0x8001
// (the client is available again) is answered by a new discovery, as the
// program does.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QObject>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "platform/qt/LineReader.h"

namespace {

void Out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

class ProgramLink final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Skype.API.Client")

public:
    std::function<void()> rediscover;

public Q_SLOTS:
    int Attach(uint status, const QDBusMessage& message)
    {
        Out(QStringLiteral("<- Attach %1 from %2").arg(status).arg(message.service()));
        if (status == 0x8001 && rediscover) QMetaObject::invokeMethod(this, rediscover, Qt::QueuedConnection);
        return 1;
    }
    int Notify(const QString& text)
    {
        Out(QStringLiteral("<- Notify: %1").arg(text));
        return 1;
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ProgramLink link;
    if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/com/Skype/Client"), &link, QDBusConnection::ExportAllSlots)) {
        Out(QStringLiteral("!! no session bus"));
        return 1;
    }
    Out(QStringLiteral("ready %1").arg(bus.baseService()));

    auto call = [&](const QString& member, const QVariant& argument, int timeoutMs) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("com.Skype.API"), QStringLiteral("/com/Skype"),
                                                              QStringLiteral("com.Skype.API"), member);
        message << argument;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), &app);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &app, [watcher, member] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() != QDBusMessage::ReplyMessage)
                Out(QStringLiteral("!! %1 failed: %2").arg(member, reply.errorName()));
            else if (member == QLatin1String("Command"))
                Out(QStringLiteral("<- Command answer %1").arg(reply.arguments().value(0).toBool() ? "true" : "false"));
            else
                Out(QStringLiteral("<- %1 answered").arg(member));
        });
    };

    auto discover = [&] {
        Out(QStringLiteral("-> Discover"));
        call(QStringLiteral("Discover"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/com/Skype/Client"))), 2000);
    };
    link.rediscover = discover;

    platform::qt::LineReader input(STDIN_FILENO, [&](const QString& raw) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("discover")) {
            discover();
        } else if (line.startsWith(QLatin1String("command "))) {
            const QString text = line.mid(8);
            Out(QStringLiteral("-> Command: %1").arg(text));
            call(QStringLiteral("Command"), text, 5000);
        } else if (line == QLatin1String("quit")) {
            app.quit();
        } else if (!line.isEmpty()) {
            Out(QStringLiteral("!! unknown line: %1").arg(line));
        }
    });
    return app.exec();
}

#include "LinkDriver.moc"
