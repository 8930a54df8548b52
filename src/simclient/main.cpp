// skypesim: the simulated VoIP client. See docs/simclient.md.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

#include "platform/qt/LineReader.h"
#include "simclient/SimClient.h"

namespace {

// The list is cleared first and empty items are skipped, so "1,,0" gives 1 then 0 and an empty
// text gives no replies. A single bad item fails the whole list.
bool ParseStatusList(const QString& text, QList<uint>& out)
{
    out.clear();
    for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint status = item.trimmed().toUInt(&ok, 0);
        if (!ok) return false;
        out.append(status);
    }
    return true;
}

// Only plain decimal is read, and a negative or non-numeric value fails, leaving out unchanged.
bool ParseMs(const QString& text, int& out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0) return false;
    out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("skypesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated VoIP client on the session bus; control lines on standard input."));
    parser.addHelpOption();
    // The default "0" means one Attach reply with status 0.
    const QCommandLineOption attach(QStringLiteral("attach"), QStringLiteral("Attach replies to the first discovery, e.g. 0 or 1,0 or 0x8001."), QStringLiteral("list"), QStringLiteral("0"));
    const QCommandLineOption reattach(QStringLiteral("reattach"), QStringLiteral("Attach replies to every later discovery."), QStringLiteral("list"), QStringLiteral("0"));
    const QCommandLineOption attachDelay(QStringLiteral("attach-delay"), QStringLiteral("Milliseconds before each attach reply."), QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption routingDelay(QStringLiteral("routing-delay"), QStringLiteral("Milliseconds from CALL to STATUS ROUTING."), QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption progressDelay(QStringLiteral("progress-delay"), QStringLiteral("Milliseconds from ROUTING to INPROGRESS."), QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption firstId(QStringLiteral("first-id"), QStringLiteral("Id of the first outgoing call."), QStringLiteral("n"), QStringLiteral("15"));
    const QCommandLineOption commandDelay(QStringLiteral("command-delay"), QStringLiteral("Milliseconds before each command is answered."), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption hang(QStringLiteral("hang"), QStringLiteral("Start hung: answer no discovery and no command."));
    const QCommandLineOption refuse(QStringLiteral("refuse"), QStringLiteral("Refuse every command."));
    parser.addOptions({attach, reattach, attachDelay, routingDelay, progressDelay, commandDelay, firstId, hang, refuse});
    parser.process(app);

    SimClientOptions options;
    bool idOk = false;
    // Any integer is allowed here, negatives included; a non-integer is caught by idOk in the
    // check below.
    options.firstCallId = parser.value(firstId).toInt(&idOk);
    if (!ParseStatusList(parser.value(attach), options.firstAttach)
        || !ParseStatusList(parser.value(reattach), options.laterAttach)
        || !ParseMs(parser.value(attachDelay), options.attachDelayMs)
        || !ParseMs(parser.value(routingDelay), options.routingDelayMs)
        || !ParseMs(parser.value(progressDelay), options.progressDelayMs)
        || !ParseMs(parser.value(commandDelay), options.commandDelayMs) || !idOk) {
        // Exit code 2 is for bad option values, while 1 below means the bus setup in Start failed.
        std::fputs("skypesim: bad option value (see --help)\n", stderr);
        return 2;
    }
    options.hang = parser.isSet(hang);
    options.refuse = parser.isSet(refuse);

    QTextStream out(stdout);
    SimClient client(QDBusConnection::sessionBus(), options, out);
    // A "quit" control line ends the event loop through this connection.
    QObject::connect(&client, &SimClient::quitRequested, &app, &QCoreApplication::quit);
    if (!client.Start()) return 1;

    // Control lines on standard input; after its end the client runs on
    // until "quit" or a signal.
    platform::qt::LineReader input(STDIN_FILENO, [&](const QString& line) { client.Control(line); });
    // The reader is in scope for the whole event loop; Control's result is ignored here, because
    // unknown lines are already logged.
    return app.exec();
}
