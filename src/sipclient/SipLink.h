// krsip's end of the client link on the session bus: owns com.Skype.API,
// publishes /com/Skype (Discover, Command), and calls the program's
// /com/Skype/Client (Attach, Notify) in order, one call at a time, without
// blocking its own event loop.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>

namespace sipclient {

class SipLinkHandler {
public:
    virtual ~SipLinkHandler() = default;
    virtual void OnDiscover() = 0;                   // answered through SendAttach
    virtual bool OnCommand(const QString& text) = 0; // the command's answer
    virtual void OnProgramGone() = 0;
};

// Published through the generated adaptor of com.Skype.API.
class SipLink final : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    SipLink(QDBusConnection connection, SipLinkHandler& handler, std::function<void(const QString&)> log);
    // Claims the name and publishes /com/Skype; false when that fails.
    bool Start();
    void Stop();

    void SendAttach(uint status);
    void SendNotify(const QString& text);
    bool Idle() const { return m_out.isEmpty() && !m_busy; }

public Q_SLOTS:
    // Called by the adaptor; the answers are sent here.
    void Discover(const QDBusObjectPath& link);
    bool Command(const QString& text);

Q_SIGNALS:
    void drained();
    // The session bus went away: nobody can reach us any more.
    void busLost();

private Q_SLOTS:
    void OnBusDisconnected();

private:
    struct Outgoing {
        bool attach = false;
        uint status = 0;
        QString text;
    };
    void Queue(Outgoing item);
    void SendNext();

    QDBusConnection m_connection;
    SipLinkHandler& m_handler;
    std::function<void(const QString&)> m_log;
    QDBusServiceWatcher m_watcher;
    QString m_program;   // the program's unique name
    QString m_linkPath;  // its link object
    QQueue<Outgoing> m_out;
    bool m_busy = false;
    bool m_pumpScheduled = false;
};

}  // namespace sipclient
