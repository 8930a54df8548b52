/*
 * Drives the engine's process with Qt's event loop. Start makes a private run directory and calls
 * Launch, which writes the files for a fresh loopback port and starts the process; a repeating
 * timer then calls TryConnect until the control socket connects and up is emitted. Socket bytes
 * pass through NetstringReader and come out as message signals, and Send writes framed commands.
 * Every failure ends in OnFinished or Lost, which emit down if the link had been up and schedule
 * Launch again on the single-shot restart timer. m_stopping, set by Stop or the destructor, shuts
 * every restart path.
 */
#include "sipclient/EngineRunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <fcntl.h>
#include <unistd.h>

#include "sipclient/Supervision.h"

namespace sipclient {

namespace {

constexpr int kConnectEveryMs = 20;
constexpr int kConnectTries = 250;  // 5 s for the engine to come up

// Writes a file only its owner can read; nothing half-written stays.
bool WritePrivateFile(const QString& path, const std::string& text)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link standing in place of the file; the 0600 mode applies when
    // the file is created.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

// A port on the loopback address that nobody uses now.
int FreeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe closes when it goes out of scope, leaving
    // the port for the engine; a result of 0 means no port could be had.
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

}  // namespace

EngineRunner::EngineRunner(SipConfig config, QString program, std::function<void(const QString&)> log)
    : m_config(std::move(config)), m_program(std::move(program)), m_log(std::move(log))
{
    m_connectTimer.setInterval(kConnectEveryMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &EngineRunner::TryConnect);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &EngineRunner::Launch);
}

EngineRunner::~EngineRunner()
{
    // This is set first so the finished signal raised by kill does not schedule a restart.
    m_stopping = true;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool EngineRunner::Start()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists()) base = QDir::tempPath();
    // QTemporaryDir makes the directory 0700.
    m_runDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/krsip-XXXXXX"));
    if (!m_runDir->isValid()) {
        m_log(QStringLiteral("!! cannot make a run directory in %1").arg(base));
        return false;
    }
    // Launch reports its own failures through Lost and retries, so Start succeeds as soon as the
    // directory exists.
    Launch();
    return true;
}

bool EngineRunner::WriteRunFiles(int port)
{
    QByteArray cards;
    // The sound card list is read only to resolve device=auto; for any other setting
    // ChooseEngineAudio gets an empty list.
    if (m_config.device == "auto") {
        QFile file(QStringLiteral("/proc/asound/cards"));
        if (file.open(QIODevice::ReadOnly)) cards = file.readAll();
    }
    const EngineAudio audio = ChooseEngineAudio(m_config, cards.toStdString());
    const QString dir = m_runDir->path();
    return WritePrivateFile(dir + QStringLiteral("/config"), RenderEngineConfig(m_config, audio, port))
        && WritePrivateFile(dir + QStringLiteral("/accounts"), RenderAccountLine(m_config))
        && WritePrivateFile(dir + QStringLiteral("/contacts"), std::string());
}

void EngineRunner::Launch()
{
    if (m_stopping) return;
    // Each launch picks a new port and rewrites the files, so the configuration always names the
    // port TryConnect will use.
    m_port = FreeLoopbackPort();
    if (m_port == 0 || !WriteRunFiles(m_port)) {
        Lost(QStringLiteral("cannot prepare the engine's files"));
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setWorkingDirectory(m_runDir->path());
    connect(m_process.get(), &QProcess::readyRead, this, [this] {
        m_outputTail += m_process->readAll();
        qsizetype end;
        while ((end = m_outputTail.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_outputTail.left(end)).trimmed();
            m_outputTail.remove(0, end + 1);
            if (!line.isEmpty()) m_log(QStringLiteral("engine | ") + Mask(line));
        }
        if (m_outputTail.size() > 4096) m_outputTail.clear();
    });
    connect(m_process.get(), &QProcess::finished, this, &EngineRunner::OnFinished);
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is handled here; a process that ends after starting reaches
        // OnFinished instead.
        if (error == QProcess::FailedToStart) {
            m_log(QStringLiteral("!! cannot start the engine %1 (Debian package baresip-core)").arg(m_program));
            Lost(QStringLiteral("the engine did not start"));
        }
    });
    // The configuration is read from the run directory; nothing secret is
    // on the command line.
    m_process->start(m_program, {QStringLiteral("-f"), m_runDir->path()});
    // m_sinceLaunch lets Lost tell a run long enough to reset the restart count apart from a quick
    // failure.
    m_sinceLaunch.start();
    m_connectTries = 0;
    m_connectTimer.start();
    m_log(QStringLiteral("engine started, control on 127.0.0.1:%1").arg(m_port));
}

void EngineRunner::TryConnect()
{
    if (!m_process || m_process->state() == QProcess::NotRunning) {
        m_connectTimer.stop();
        return;
    }
    // A refused connection returns the socket to UnconnectedState, so the next tick replaces it
    // with a new attempt.
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) return;  // an attempt is under way
    if (++m_connectTries > kConnectTries) {
        m_connectTimer.stop();
        m_log(QStringLiteral("!! the engine's control port did not open"));
        m_process->kill();  // OnFinished restarts it
        return;
    }
    m_socket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = m_socket.get();
    connect(socket, &QTcpSocket::connected, this, [this] {
        m_connectTimer.stop();
        // A new reader discards any partial frame or error left over from a previous connection.
        m_reader = NetstringReader();
        m_up = true;
        m_log(QStringLiteral("engine control connected"));
        Q_EMIT up();
    });
    connect(socket, &QTcpSocket::readyRead, this, &EngineRunner::OnReadable);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        // Only a drop after connecting kills the engine. OnFinished detaches this handler before
        // it aborts the socket itself.
        if (m_up && !m_stopping) {
            m_log(QStringLiteral("!! the engine closed its control connection"));
            if (m_process) m_process->kill();
        }
    });
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
}

void EngineRunner::OnReadable()
{
    if (!m_socket) return;
    const QByteArray bytes = m_socket->readAll();
    // Every complete frame is emitted in order, including frames that parse as Invalid.
    m_reader.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    while (std::optional<std::string> frame = m_reader.Next()) Q_EMIT message(ParseEngineMessage(*frame));
    // A failed reader stays failed, so the engine is killed and restarted to get a fresh stream.
    if (m_reader.Failed()) {
        m_log(QStringLiteral("!! the engine's control stream is broken: %1").arg(QString::fromStdString(m_reader.Error())));
        if (m_process) m_process->kill();
    }
}

void EngineRunner::Send(const std::string& command, const std::string& params)
{
    // Commands sent while the socket is not connected are dropped without notice. Each sent
    // command gets the next token, starting at "1".
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) return;
    m_socket->write(QByteArray::fromStdString(EncodeEngineCommand(command, params, std::to_string(++m_token))));
    m_socket->flush();
}

void EngineRunner::OnFinished()
{
    m_connectTimer.stop();
    if (m_socket) {
        // Disconnecting from this first keeps abort from running the disconnected handler. Socket
        // and process are released with deleteLater, because OnFinished runs from the process's
        // own finished signal.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
    const bool wasUp = m_up;
    m_up = false;
    if (m_process) m_process.release()->deleteLater();
    if (m_stopping) return;
    if (wasUp) Q_EMIT down();
    Lost(QStringLiteral("the engine ended"));
}

void EngineRunner::Lost(const QString& why)
{
    if (m_stopping) return;
    // A run lasting at least kHealthyRunMs starts the count again, so the delay grows only over
    // quick successive failures.
    if (m_sinceLaunch.isValid() && m_sinceLaunch.elapsed() >= kHealthyRunMs) m_restarts = 0;
    const int delay = RestartDelayMs(++m_restarts);
    m_log(QStringLiteral("!! %1; starting it again in %2 ms").arg(why).arg(delay));
    m_restartTimer.start(delay);
}

void EngineRunner::Stop(int graceMs)
{
    m_stopping = true;
    m_restartTimer.stop();
    m_connectTimer.stop();
    if (!m_process) return;
    // A connected engine is asked to quit so it can unregister; otherwise it gets a terminate
    // signal. The wait then escalates: graceMs, then terminate and 1 s, then kill and 1 s.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        Send("quit", {});
        m_socket->waitForBytesWritten(500);
    } else {
        m_process->terminate();
    }
    if (!m_process->waitForFinished(graceMs)) {
        m_process->terminate();
        if (!m_process->waitForFinished(1000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

QString EngineRunner::Mask(QString line) const
{
    // Removes terminal colour codes such as ESC[31m and replaces every occurrence of the password
    // before the line is logged.
    static const QRegularExpression kEscape(QStringLiteral("\x1b\\[[0-9;]*m"));
    line.remove(kEscape);
    if (!m_config.password.empty()) line.replace(QString::fromStdString(m_config.password), QStringLiteral("****"));
    return line;
}

}  // namespace sipclient
