// Runs and supervises the SIP engine (baresip): writes its configuration
// into a private run directory, starts it, connects to its control port on
// the loopback address, frames its messages, and starts it again when it
// dies.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "sipclient/EngineProtocol.h"
#include "sipclient/SipConfig.h"

namespace sipclient {

class EngineRunner final : public QObject {
    Q_OBJECT

public:
    EngineRunner(SipConfig config, QString program, std::function<void(const QString&)> log);
    ~EngineRunner() override;

    // Creates the run directory and starts the engine; false when the
    // directory cannot be made.
    bool Start();
    // Asks the engine to quit (it unregisters), waits up to `graceMs`, then
    // ends it.
    void Stop(int graceMs);
    void Send(const std::string& command, const std::string& params);
    qint64 EnginePid() const { return m_process ? m_process->processId() : 0; }

Q_SIGNALS:
    void up();
    void message(const sipclient::EngineMessage& message);
    void down();

private:
    void Launch();
    void TryConnect();
    void OnReadable();
    void OnFinished();
    void Lost(const QString& why);
    bool WriteRunFiles(int port);
    QString Mask(QString line) const;

    SipConfig m_config;
    QString m_program;
    std::function<void(const QString&)> m_log;
    std::unique_ptr<QTemporaryDir> m_runDir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_socket;
    NetstringReader m_reader;
    QTimer m_connectTimer;
    QTimer m_restartTimer;
    QElapsedTimer m_sinceLaunch;
    int m_port = 0;
    int m_connectTries = 0;
    int m_restarts = 0;
    int m_token = 0;
    bool m_up = false;
    bool m_stopping = false;
    QByteArray m_outputTail;
};

}  // namespace sipclient
