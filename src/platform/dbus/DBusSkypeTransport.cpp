#include "platform/dbus/DBusSkypeTransport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "LinkAdaptors.h"
#include "LinkProxies.h"
#include "platform/dbus/LinkObject.h"

namespace platform::dbus {

namespace {

constexpr int kLinkAnswer = 1;
// The bus times a call out itself; this only guards against a lost answer.
constexpr uint32_t kWaitMarginMs = 1000;
// Calls of the client waiting for the program's thread. The client sends
// one at a time and waits for its answer, so a long queue means a client gone
// wrong; what does not fit is answered and dropped rather than held.
constexpr size_t kMaxQueuedCalls = 64;

std::string ToStd(const QString& s) { return s.toUtf8().toStdString(); }

void Answer(QDBusConnection& connection, const QDBusMessage& call)
{
    connection.send(call.createReply(QVariant(kLinkAnswer)));
}

}  // namespace

struct Incoming {
    enum class Kind { Attach, Notify };
    Kind kind = Kind::Notify;
    std::string sender;
    uint32_t status = 0;
    std::string text;
    QDBusMessage call;
};

// What the link's thread hands to the program's thread: incoming calls and
// the answers to the program's own calls.
class LinkQueue {
public:
    explicit LinkQueue(QDBusConnection connection) : m_connection(std::move(connection)) {}

    // Link's thread. Only the client's calls reach the program's thread;
    // anyone else is answered here and now, so that no stranger can fill the
    // queue or make the client wait behind it.
    void PushIncoming(Incoming::Kind kind, const QDBusMessage& call, uint32_t status, const QString& text)
    {
        const std::string sender = ToStd(call.service());
        std::lock_guard lock(m_mutex);
        if (!m_wake || sender.empty() || sender != m_client) {
            Answer(m_connection, call);  // closed, or not the client: answer and drop
            return;
        }
        Incoming item{kind, sender, status, kind == Incoming::Kind::Notify ? ToStd(text) : std::string(), call};
        if (m_incoming.size() >= kMaxQueuedCalls) {
            Answer(m_connection, call);
            if (!m_overflowReported)
                qWarning("client link: more than %zu calls from the client waiting; the excess is dropped",
                         kMaxQueuedCalls);
            m_overflowReported = true;
            return;
        }
        m_overflowReported = false;
        m_incoming.push_back(std::move(item));
        m_changed.notify_all();
        m_wake();
    }

    void PushResult(uint64_t id, QDBusMessage reply)
    {
        std::lock_guard lock(m_mutex);
        m_results[id] = std::move(reply);
        m_changed.notify_all();
    }

    // Link's thread: the current owner of the client's well-known name.
    void SetClient(std::string owner)
    {
        std::lock_guard lock(m_mutex);
        m_client = std::move(owner);
    }

    // Program's thread.
    void SetWake(std::function<void()> wake)
    {
        std::lock_guard lock(m_mutex);
        m_wake = std::move(wake);
    }

    std::optional<Incoming> PopIncoming()
    {
        std::lock_guard lock(m_mutex);
        return PopIncomingLocked();
    }

    // Waits for the answer `id`, running `serve` for every incoming call
    // meanwhile. An empty optional when nothing came by `deadline`.
    std::optional<QDBusMessage> WaitForResult(uint64_t id, std::chrono::steady_clock::time_point deadline,
                                              const std::function<void(Incoming&)>& serve)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (auto it = m_results.find(id); it != m_results.end()) {
                QDBusMessage reply = std::move(it->second);
                m_results.erase(it);
                return reply;
            }
            if (std::optional<Incoming> item = PopIncomingLocked()) {
                lock.unlock();
                serve(*item);
                lock.lock();
                continue;
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && !m_results.count(id)
                && m_incoming.empty())
                return std::nullopt;
        }
    }

private:
    std::optional<Incoming> PopIncomingLocked()
    {
        if (m_incoming.empty()) return std::nullopt;
        Incoming item = std::move(m_incoming.front());
        m_incoming.pop_front();
        return item;
    }

    QDBusConnection m_connection;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_wake;  // empty while the link is closed
    std::deque<Incoming> m_incoming;
    std::map<uint64_t, QDBusMessage> m_results;
    std::string m_client;  // "" while nobody owns the client's name
    bool m_overflowReported = false;
};

LinkObject::LinkObject(LinkQueue& queue) : m_queue(queue)
{
    new ClientAdaptor(this);  // owned by this object, exported with it
}

int LinkObject::Attach(uint status)
{
    setDelayedReply(true);
    m_queue.PushIncoming(Incoming::Kind::Attach, message(), status, {});
    return kLinkAnswer;
}

int LinkObject::Notify(const QString& text)
{
    setDelayedReply(true);
    m_queue.PushIncoming(Incoming::Kind::Notify, message(), 0, text);
    return kLinkAnswer;
}

namespace {

class DBusSkypeTransport final : public ISkypeTransport {
public:
    DBusSkypeTransport() : m_connection(QDBusConnection::sessionBus()), m_queue(m_connection)
    {
        m_thread.setObjectName(QStringLiteral("client link"));
        m_adaptor = new LinkObject(m_queue);
        m_caller = new QObject;
        m_adaptor->moveToThread(&m_thread);
        m_caller->moveToThread(&m_thread);
        m_thread.start();
        if (m_connection.isConnected()) {
            // Follow the owner of the client's name on the link's thread, where
            // the calls are sorted: watch first, then ask, so no change is missed.
            QMetaObject::invokeMethod(
                m_caller,
                [this] {
                    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kClientService), m_connection,
                                                            QDBusServiceWatcher::WatchForOwnerChange, m_caller);
                    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, m_caller,
                                     [this](const QString&, const QString&, const QString& newOwner) {
                                         m_queue.SetClient(ToStd(newOwner));
                                     });
                    if (QDBusConnectionInterface* bus = m_connection.interface()) {
                        const QDBusReply<QString> owner = bus->serviceOwner(QString::fromLatin1(kClientService));
                        m_queue.SetClient(owner.isValid() ? ToStd(owner.value()) : std::string());
                    }
                },
                Qt::BlockingQueuedConnection);
        }
    }

    ~DBusSkypeTransport() override
    {
        Close();
        m_thread.quit();
        m_thread.wait();
        delete m_adaptor;
        delete m_caller;
    }

    bool Open(ISkypeLinkHandler& handler) override
    {
        if (m_handler) return true;
        if (!m_connection.isConnected()) return false;
        bool registered = false;
        QMetaObject::invokeMethod(
            m_adaptor,
            [&] {
                registered = m_connection.registerObject(QString::fromLatin1(kLinkPath), m_adaptor,
                                                         QDBusConnection::ExportAdaptors);
            },
            Qt::BlockingQueuedConnection);
        if (!registered) return false;

        m_handler = &handler;
        m_home = std::make_unique<QObject>();  // lives on the opening thread
        QObject* home = m_home.get();
        m_queue.SetWake([this, home] {
            QMetaObject::invokeMethod(home, [this] { DrainIncoming(); }, Qt::QueuedConnection);
        });
        return true;
    }

    void Close() override
    {
        if (!m_handler) return;
        m_connection.unregisterObject(QString::fromLatin1(kLinkPath));
        m_queue.SetWake({});
        m_handler = nullptr;
        // Calls that came in but were not handled still get their answer.
        while (std::optional<Incoming> item = m_queue.PopIncoming()) Answer(m_connection, item->call);
        m_home.reset();
    }

    bool IsOpen() const override { return m_handler != nullptr; }
    std::string LinkAddress() const override { return m_handler ? kLinkPath : ""; }

    std::string ClientOwner() override
    {
        QDBusConnectionInterface* bus = m_connection.interface();
        if (!bus) return {};
        const QDBusReply<QString> owner = bus->serviceOwner(QString::fromLatin1(kClientService));
        return owner.isValid() ? ToStd(owner.value()) : std::string();
    }

    DiscoverResult Discover(const std::string& link, uint32_t timeoutMs) override
    {
        if (!m_connection.isConnected()) return {false, LINK_ERROR_NOT_CONNECTED};
        const QDBusObjectPath path(link.empty() ? QStringLiteral("/") : QString::fromStdString(link));
        const int timeout = static_cast<int>(timeoutMs);
        const QDBusMessage reply = Call(
            [this, path, timeout] {
                return CallClient(QString::fromLatin1(kClientService), QStringLiteral("Discover"), QVariant::fromValue(path),
                                  timeout);
            },
            timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return {true, 0};

        // Nobody owns the name: nobody to answer. Without auto-start the bus
        // says NameHasNoOwner, with it ServiceUnknown.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) return {true, 0};
        switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
            return {true, 0};
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return {false, LINK_ERROR_TIMEOUT};
        case QDBusError::Disconnected:
            return {false, LINK_ERROR_NOT_CONNECTED};
        default:
            return {false, LINK_ERROR_GEN_FAILURE};
        }
    }

    CommandResult SendCommand(const std::string& client, const std::string& text) override
    {
        if (client.empty()) return CommandResult::NoClient;
        if (!m_connection.isConnected()) return CommandResult::Failed;
        const QString target = QString::fromStdString(client);
        const QString command = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const QDBusMessage reply = Call(
            [this, target, command] {
                return CallClient(target, QStringLiteral("Command"), QVariant(command),
                                  static_cast<int>(kCommandTimeoutMs));
            },
            kCommandTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const QVariantList args = reply.arguments();
            if (args.isEmpty() || args.constFirst().metaType().id() != QMetaType::Bool) return CommandResult::Failed;
            return args.constFirst().toBool() ? CommandResult::Accepted : CommandResult::Refused;
        }
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return CommandResult::NoClient;
        switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
            return CommandResult::NoClient;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return CommandResult::TimedOut;
        default:
            return CommandResult::Failed;
        }
    }

    void AnswerNow() override
    {
        if (m_answering.empty() || m_answering.back().answered) return;
        m_answering.back().answered = true;
        Answer(m_connection, m_answering.back().call);
    }

private:
    struct InFlight {
        QDBusMessage call;
        bool answered = false;
    };

    // Starts a call on the link's thread (`send`, through a proxy that lives
    // there) and waits here for its answer, serving incoming calls meanwhile.
    QDBusMessage Call(std::function<QDBusPendingCall()> send, uint32_t timeoutMs)
    {
        const uint64_t id = ++m_lastCallId;
        LinkQueue* queue = &m_queue;
        QObject* caller = m_caller;
        QMetaObject::invokeMethod(
            caller,
            [send = std::move(send), id, queue, caller] {
                auto* watcher = new QDBusPendingCallWatcher(send(), caller);
                QObject::connect(watcher, &QDBusPendingCallWatcher::finished, caller, [queue, id, watcher] {
                    queue->PushResult(id, watcher->reply());
                    watcher->deleteLater();
                });
            },
            Qt::QueuedConnection);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + kWaitMarginMs);
        std::optional<QDBusMessage> reply = m_queue.WaitForResult(id, deadline, [this](Incoming& item) { Dispatch(item); });
        if (!reply) return QDBusMessage::createError(QDBusError::NoReply, QStringLiteral("no answer from the client"));
        return *reply;
    }

    // A call to the client's object, on the link's thread: by the client's
    // well-known name (discovery) or at its unique name (commands). Built by
    // hand rather than through the generated proxy, which cannot clear
    // auto-start: a discovery must find a running client, never have the
    // bus start one.
    QDBusPendingCall CallClient(const QString& service, const QString& method, const QVariant& argument, int timeoutMs)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kClientPath),
                                                           ComSkypeAPIInterface::staticInterfaceName(), method);
        call << argument;
        call.setAutoStartService(false);
        return m_connection.asyncCall(call, timeoutMs);
    }

    void DrainIncoming()
    {
        while (std::optional<Incoming> item = m_queue.PopIncoming()) Dispatch(*item);
    }

    void Dispatch(Incoming& item)
    {
        m_answering.push_back({item.call, false});
        if (m_handler) {
            if (item.kind == Incoming::Kind::Attach)
                m_handler->OnAttach(item.sender, item.status);
            else
                m_handler->OnNotify(item.sender, item.text);
        }
        AnswerNow();
        m_answering.pop_back();
    }

    QDBusConnection m_connection;
    LinkQueue m_queue;
    QThread m_thread;
    LinkObject* m_adaptor = nullptr;
    QObject* m_caller = nullptr;             // parent of the pending-call watchers, on the link's thread
    std::unique_ptr<QObject> m_home;          // receives the wake-ups on the opening thread
    ISkypeLinkHandler* m_handler = nullptr;
    std::vector<InFlight> m_answering;        // innermost last
    uint64_t m_lastCallId = 0;
};

}  // namespace

std::unique_ptr<ISkypeTransport> CreateSkypeTransport()
{
    return std::make_unique<DBusSkypeTransport>();
}

}  // namespace platform::dbus
