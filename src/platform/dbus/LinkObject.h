// The program's link object as published on the bus (its adaptor is the
// generated ClientAdaptor); lives on the link's own thread and only queues
// what arrives.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

namespace platform::dbus {

class LinkQueue;

class LinkObject final : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    explicit LinkObject(LinkQueue& queue);

public Q_SLOTS:
    // Called by the adaptor for com.Skype.API.Client. The answer (1) is sent
    // by the program's thread once it has handled the call; the returned
    // value is not used.
    int Attach(uint status);
    int Notify(const QString& text);

private:
    LinkQueue& m_queue;
};

}  // namespace platform::dbus
