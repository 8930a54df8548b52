// skypesim: the client side of the link on the session bus. Owns
// com.Skype.API, answers discoveries with attach replies, takes commands and
// plays call progress; driven by lines on standard input; writes a
// transcript of everything it receives and sends to standard output.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTextStream>

#include <functional>

struct SimClientOptions {
    QList<uint> firstAttach{0};   // replies to the first discovery, in order
    QList<uint> laterAttach{0};   // replies to every later discovery
    int attachDelayMs = 100;      // between discovery and each reply
    int routingDelayMs = 100;     // "CALL <n>" to "STATUS ROUTING"
    int progressDelayMs = 1000;   // "STATUS ROUTING" to "STATUS INPROGRESS"
    int firstCallId = 15;
    int commandDelayMs = 0;       // before each command is answered
    bool hang = false;
    bool refuse = false;
};

// Published through the generated adaptor of com.Skype.API.
class SimClient final : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    SimClient(QDBusConnection connection, SimClientOptions options, QTextStream& out);
    // Claims the name and publishes /com/Skype; false when that fails.
    bool Start();
    // One control line ("ring 15", "hang on", ...); false for an unknown one.
    bool Control(const QString& line);

public Q_SLOTS:
    // Called by the adaptor; the answers are sent here, delayed.
    void Discover(const QDBusObjectPath& link);
    bool Command(const QString& text);

Q_SIGNALS:
    void quitRequested();

private:
    void AnswerDiscover(const QDBusMessage& message);
    void TakeCommand(const QDBusMessage& message);
    void SendAttach(uint status);
    void SendNotify(const QString& text, std::function<void()> then = {});
    void Log(const QString& line);
    void WatchProgram(const QString& program);
    void OnProgramGone(const QString& program);

    QDBusConnection m_connection;
    SimClientOptions m_options;
    QTextStream& m_out;
    QString m_program;                 // the attached program's address
    QString m_link;                    // its link object
    int m_discoveries = 0;
    int m_nextCallId;
    QSet<int> m_liveCalls;             // outgoing calls placed and not yet ended
    QSet<QString> m_answered;          // incoming calls answered and not yet ended
    QDBusServiceWatcher m_programWatch; // the attached program leaving the bus
    QSet<QString> m_ringing;           // incoming calls not yet answered
    QList<QDBusMessage> m_held;        // calls left unanswered while hanging
    QString m_notifyDuringCommand;     // sent before the next command is answered
};
