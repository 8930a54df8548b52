// krsip: the SIP client of the link. See docs/sip.md.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <utility>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sipclient/CallBridge.h"
#include "sipclient/EngineRunner.h"
#include "sipclient/SipConfig.h"
#include "sipclient/SipLink.h"

using namespace sipclient;

namespace {

// The engine's program name, handed to EngineRunner.
constexpr char kEngineProgram[] = "baresip";
constexpr int kHangUpGraceMs = 2000;   // for the hang-ups' notifications to reach the program
constexpr int kEngineQuitGraceMs = 3000;  // for the engine to unregister

// Self-pipe for signals: the handler writes to end 1, and main watches end 0 with a
// QSocketNotifier. pipe2 creates it before any handler is installed.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int signo)
{
    // The handler only writes the signal number as one byte and leaves all other work to the event
    // loop. Because the pipe is non-blocking, a full pipe loses the byte instead of blocking the
    // handler.
    const char byte = static_cast<char>(signo);
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

void Out(const QString& line)
{
    // Flushed after each line so a reader sees every line at once, even when stdout is a pipe.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Err(const QString& line)
{
    std::fputs(("krsip: " + line + "\n").toUtf8().constData(), stderr);
}

QString DefaultConfigPath()
{
    // On Linux with XDG_CONFIG_HOME unset, this is ~/.config/kr615/sip.ini.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kr615/sip.ini");
}

// Reads the file, refusing it while others can read a password in it.
bool LoadConfig(const QString& path, SipConfig& config)
{
    QFile file(path);
    if (!file.exists()) {
        Err(QStringLiteral("%1 does not exist; run \"krsip --init\" to write a starting file").arg(path));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    // fstat on the open handle checks the mode of the very file being read.
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0) {
        Err(QStringLiteral("cannot read %1").arg(path));
        return false;
    }
    // At most 1 MiB is read; anything beyond is not parsed.
    const QByteArray bytes = file.read(1024 * 1024);
    const ConfigResult result = ParseSipConfig(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!result.ok) {
        Err(QStringLiteral("%1: %2").arg(path, QString::fromStdString(result.error)));
        return false;
    }
    // Any group or other permission bit refuses the file, but only when a password is set. For
    // example, 0640 is refused and 0600 is accepted.
    if (!result.config.password.empty() && (st.st_mode & (S_IRWXG | S_IRWXO))) {
        Err(QStringLiteral("%1 holds a password and others may read it (mode %2); make it private with: chmod 600 %1")
                .arg(path)
                .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
        return false;
    }
    config = result.config;
    return true;
}

int Init(const QString& path)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        Err(QStringLiteral("cannot make %1").arg(info.absolutePath()));
        return 1;
    }
    if (info.exists()) {
        Out(QStringLiteral("%1 exists; left as it is").arg(path));
    } else {
        const QByteArray name = QFile::encodeName(path);
        // O_EXCL with mode 0600 creates the file private from the start and never overwrites a
        // file made since the exists check. A short write or failed close removes the partial
        // file.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string text = StartingConfigText();
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0) {
            Err(QStringLiteral("cannot write %1").arg(path));
            if (fd >= 0) ::unlink(name.constData());
            return 1;
        }
        Out(QStringLiteral("wrote %1 (mode 0600): fill in your SIP account").arg(path));
    }
    // KR615 starts its client from this setting when none is running.
    QSettings settings(QStringLiteral("Skype"), QStringLiteral("Phone"));
    settings.beginGroup(QStringLiteral("Software/Skype/Phone"));
    const QString self = QCoreApplication::applicationFilePath();
    settings.setValue(QStringLiteral("SkypePath"), self);
    settings.endGroup();
    settings.sync();
    // The status is read after sync, so a failed write is reported instead of being lost.
    if (settings.status() != QSettings::NoError) {
        Err(QStringLiteral("cannot write the setting SkypePath in %1").arg(settings.fileName()));
        return 1;
    }
    Out(QStringLiteral("SkypePath = %1 (in %2): KR615 starts krsip when no client runs").arg(self, settings.fileName()));
    return 0;
}

// Joins the link, the engine and the bridge.
class Client final : public BridgeOutputs, public SipLinkHandler {
public:
    // Members are built in declaration order (bridge, link, engine), so the engine's signals are
    // connected only after all three exist.
    explicit Client(const SipConfig& config)
        : m_bridge(config, *this),
          m_link(QDBusConnection::sessionBus(), *this, &Out),
          m_engine(config, QString::fromLatin1(kEngineProgram), &Out)
    {
        QObject::connect(&m_engine, &EngineRunner::up, [this] { m_bridge.OnEngineUp(); });
        QObject::connect(&m_engine, &EngineRunner::down, [this] { m_bridge.OnEngineDown(); });
        QObject::connect(&m_engine, &EngineRunner::message, [this](const EngineMessage& message) {
            // Only call and register events go on to the log and the bridge; messages that are not
            // events always pass through.
            if (message.kind == EngineMessage::Kind::Event && message.eventClass != "call" && message.eventClass != "register")
                return;  // media and SDP events are of no use here
            if (message.kind == EngineMessage::Kind::Event)
                Out(QStringLiteral("engine event %1 %2 %3").arg(QString::fromStdString(message.type),
                                                              QString::fromStdString(message.callId),
                                                              QString::fromStdString(message.param)));
            m_bridge.OnEngineMessage(message);
        });
    }

    // The link goes first: when the name cannot be claimed, the engine is never started.
    bool Start() { return m_link.Start() && m_engine.Start(); }
    SipLink& Link() { return m_link; }

    void Shutdown(QCoreApplication& app)
    {
        Out(QStringLiteral("ending: hanging up"));
        m_bridge.HangUpAll();
        // Let the hang-ups happen and their notifications reach the program.
        QElapsedTimer waited;
        waited.start();
        // Waits until no calls remain and the link's queue is idle, or 2000 ms pass. Each
        // processEvents pass lasts at most 50 ms, so the limit is checked often.
        while (waited.elapsed() < kHangUpGraceMs && (!m_bridge.Calls().empty() || !m_link.Idle()))
            app.processEvents(QEventLoop::AllEvents, 50);
        // The engine stops only after the hang-ups, and the link is unpublished last so their
        // notifications could still go out.
        m_engine.Stop(kEngineQuitGraceMs);
        m_link.Stop();
        Out(QStringLiteral("ended"));
    }

    // BridgeOutputs
    void EngineCommand(const std::string& command, const std::string& params) override
    {
        Out(QStringLiteral("engine <- %1 %2").arg(QString::fromStdString(command), QString::fromStdString(params)));
        m_engine.Send(command, params);
    }
    void Notify(const std::string& text) override { m_link.SendNotify(QString::fromStdString(text)); }
    void Attach(uint32_t status) override { m_link.SendAttach(status); }
    void Log(const std::string& line) override { Out(QString::fromStdString(line)); }

    // SipLinkHandler
    void OnDiscover() override { m_bridge.OnDiscover(); }
    bool OnCommand(const QString& text) override { return m_bridge.OnCommand(text.toStdString()); }
    void OnProgramGone() override { m_bridge.OnProgramGone(); }

private:
    CallBridge m_bridge;
    SipLink m_link;
    EngineRunner m_engine;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krsip"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("SIP client of the KR615 telephone adapter's link; see docs/sip.md."));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Configuration file (default $XDG_CONFIG_HOME/kr615/sip.ini)."), QStringLiteral("file"));
    const QCommandLineOption initOption(QStringLiteral("init"), QStringLiteral("Write a commented starting configuration and point KR615's SkypePath at krsip."));
    parser.addOptions({configOption, initOption});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        Err(QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments().constFirst()));
        // Exit code 2 is for bad arguments; configuration or start failures return 1.
        return 2;
    }
    const QString path = parser.isSet(configOption) ? parser.value(configOption) : DefaultConfigPath();
    // --init only writes files and the setting; nothing is started.
    if (parser.isSet(initOption)) return Init(path);

    SipConfig config;
    if (!LoadConfig(path, config)) return 1;

    // O_NONBLOCK lets the drain loop below stop once the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SIGTERM, SIGINT and SIGHUP all end the program the same way.
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe or socket returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    Client client(config);
    if (!client.Start()) return 1;

    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    bool ending = false;
    const auto end = [&] {
        // The ending flag lets end run once, even if a signal and busLost both arrive, or another
        // signal comes while Shutdown processes events.
        if (std::exchange(ending, true)) return;
        // Stops signal bytes from being read while Shutdown runs its own event processing.
        signalNotifier.setEnabled(false);
        client.Shutdown(app);
        app.quit();
    };
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        // Reads every waiting byte, so several signals count as one request to end.
        while (::read(g_signalPipe[0], &byte, 1) > 0) {}
        end();
    });
    // Without the session bus no program can reach us: end as on SIGTERM.
    QObject::connect(&client.Link(), &SipLink::busLost, &app, end, Qt::QueuedConnection);
    return app.exec();
}
