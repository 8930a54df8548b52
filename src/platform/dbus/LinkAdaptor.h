// The program's link object as published on the bus; lives on the link's
// own thread and only queues what arrives.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace platform::dbus {

class LinkQueue;

class LinkAdaptor final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Skype.API.Client")

public:
    explicit LinkAdaptor(LinkQueue& queue) : m_queue(queue) {}

public Q_SLOTS:
    // The answer (1) is sent by the program's thread once it has handled
    // the call; the returned value is not used.
    int Attach(uint status, const QDBusMessage& message);
    int Notify(const QString& text, const QDBusMessage& message);

private:
    LinkQueue& m_queue;
};

}  // namespace platform::dbus
