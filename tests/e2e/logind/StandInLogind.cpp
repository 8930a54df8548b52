// A stand-in for systemd-logind on a test's private system bus: it owns
// org.freedesktop.login1 and, for each line on standard input, emits
// org.freedesktop.login1.Manager.PrepareForSleep on /org/freedesktop/login1:
//   sleep  -> PrepareForSleep(true)
//   wake   -> PrepareForSleep(false)
// It prints "ready" once it owns the name and "emitted true|false" after each
// signal. The bus is the one DBUS_SYSTEM_BUS_ADDRESS names.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSocketNotifier>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    if (!bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.login1: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (line != "sleep" && line != "wake") {
                std::printf("unknown command: %s\n", line.c_str());
                continue;
            }
            const bool sleeping = line == "sleep";
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            bus.send(signal);
            bus.interface()->serviceOwner(QStringLiteral("org.freedesktop.login1"));  // a round trip: sent
            std::printf("emitted %s\n", sleeping ? "true" : "false");
        }
        std::fflush(stdout);
    });
    return app.exec();
}
