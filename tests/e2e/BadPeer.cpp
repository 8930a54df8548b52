// A stranger on the session bus that calls KR615's link object badly: wrong
// signatures, texts of a megabyte, a flood of calls; it measures how fast
// the program still answers.
//   kr_bad_peer TARGET [CALLS [BIG_TEXTS [LIMIT_MS]]]
// TARGET is the program's unique bus name. Prints one line per phase and
// ends with 0 when every call was answered, every ping came back within
// kPromptMs and each phase ended within LIMIT_MS (when given), 1 otherwise.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr char kLinkPath[] = "/com/Skype/Client";
constexpr char kLinkInterface[] = "com.Skype.API.Client";
constexpr int kCallTimeoutMs = 60000;
// A ping must come back within this. It queues behind what the stranger
// has already sent (up to 70 MB), so it cannot be instant; a link that has
// stopped answering fails it by minutes.
constexpr qint64 kPromptMs = 5000;

QDBusMessage LinkCall(const QString& target, const char* member, const QVariantList& args,
                      const char* interface = kLinkInterface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(target, QString::fromLatin1(kLinkPath),
                                                       QString::fromLatin1(interface), QString::fromLatin1(member));
    call.setArguments(args);
    call.setAutoStartService(false);
    return call;
}

// Sends all calls at once and waits for every answer; the answers, in order.
std::vector<QDBusMessage> CallAll(QDBusConnection& bus, const std::vector<QDBusMessage>& calls,
                                  const std::function<void()>& meanwhile = {})
{
    std::vector<QDBusPendingCall> pending;
    pending.reserve(calls.size());
    for (const QDBusMessage& call : calls) pending.push_back(bus.asyncCall(call, kCallTimeoutMs));
    if (meanwhile) meanwhile();
    std::vector<QDBusMessage> replies;
    replies.reserve(pending.size());
    for (QDBusPendingCall& p : pending) {
        p.waitForFinished();
        replies.push_back(p.reply());
    }
    return replies;
}

// Milliseconds until the target answers a ping; -1 when it does not. Sent
// on a connection of its own, so that it does not queue behind the calls.
qint64 Ping(QDBusConnection& bus, const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = bus.call(LinkCall(target, "Ping", {}, "org.freedesktop.DBus.Peer"), QDBus::Block,
                                        kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? timer.elapsed() : -1;
}

bool AnsweredOne(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toInt() == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: kr_bad_peer TARGET [CALLS [BIG_TEXTS [LIMIT_MS]]]\n", stderr);
        return 2;
    }
    const QString target = args[1];
    const int calls = args.size() > 2 ? args[2].toInt() : 10000;
    const int bigTexts = args.size() > 3 ? args[3].toInt() : 70;
    const qint64 limitMs = args.size() > 4 ? args[4].toLongLong() : 0;
    auto inTime = [limitMs](qint64 ms) { return limitMs <= 0 || ms <= limitMs; };

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnection pinger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("pinger"));
    if (!bus.isConnected() || !pinger.isConnected()) {
        std::fputs("kr_bad_peer: no session bus\n", stderr);
        return 2;
    }
    bool good = true;

    // Wrong signatures and unknown members: each answered with an error.
    const std::vector<QDBusMessage> wrong = {
        LinkCall(target, "Attach", {QStringLiteral("0")}),
        LinkCall(target, "Attach", {}),
        LinkCall(target, "Notify", {42}),
        LinkCall(target, "Notify", {QStringLiteral("CALL 1 STATUS RINGING"), QStringLiteral("x")}),
        LinkCall(target, "Detach", {uint(0)}),
    };
    int errors = 0;
    for (const QDBusMessage& reply : CallAll(bus, wrong)) {
        const bool timedOut = reply.errorName().endsWith(QLatin1String(".NoReply"))
                              || reply.errorName().endsWith(QLatin1String(".Timeout"));
        if (reply.type() == QDBusMessage::ErrorMessage && !timedOut) ++errors;
    }
    std::printf("wrong signatures: %d of %zu refused\n", errors, wrong.size());
    good = good && errors == static_cast<int>(wrong.size());

    // A stranger's attach and ringing: answered 1 (and ignored).
    int strangerAnswers = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QDBusMessage& reply : CallAll(bus, {LinkCall(target, "Attach", {uint(0)}),
                                                   LinkCall(target, "Notify", {QStringLiteral("CALL 99 STATUS RINGING")})}))
        strangerAnswers += AnsweredOne(reply) ? 1 : 0;
    const qint64 strangerMs = timer.elapsed();
    std::printf("stranger attach and ringing: %d of 2 answered 1 in %lld ms\n", strangerAnswers,
                static_cast<long long>(strangerMs));
    good = good && strangerAnswers == 2 && inTime(strangerMs);

    // Texts of a megabyte, all at once, with a ping among them.
    const QString big = QStringLiteral("CALL 98 STATUS RINGING ") + QString(1024 * 1024, QLatin1Char('x'));
    std::vector<QDBusMessage> bigCalls(static_cast<size_t>(bigTexts), LinkCall(target, "Notify", {big}));
    qint64 pingDuringBig = -1;
    timer.restart();
    int bigAnswered = 0;
    for (const QDBusMessage& reply : CallAll(bus, bigCalls, [&] { pingDuringBig = Ping(pinger, target); }))
        bigAnswered += AnsweredOne(reply) ? 1 : 0;
    const qint64 bigMs = timer.elapsed();
    std::printf("texts of 1 MB: %d of %d answered 1 in %lld ms; ping meanwhile %lld ms\n", bigAnswered, bigTexts,
                static_cast<long long>(bigMs), static_cast<long long>(pingDuringBig));
    good = good && bigAnswered == bigTexts && pingDuringBig >= 0 && pingDuringBig < kPromptMs && inTime(bigMs);

    // The flood.
    std::vector<QDBusMessage> flood;
    flood.reserve(static_cast<size_t>(calls));
    for (int i = 0; i < calls; ++i)
        flood.push_back(i % 2 ? LinkCall(target, "Notify", {QStringLiteral("CALL %1 STATUS RINGING").arg(1000 + i)})
                              : LinkCall(target, "Attach", {uint(0)}));
    qint64 pingDuringFlood = -1;
    timer.restart();
    int floodAnswered = 0;
    for (const QDBusMessage& reply : CallAll(bus, flood, [&] { pingDuringFlood = Ping(pinger, target); }))
        floodAnswered += AnsweredOne(reply) ? 1 : 0;
    const qint64 floodMs = timer.elapsed();
    std::printf("flood: %d of %d answered 1 in %lld ms; ping meanwhile %lld ms\n", floodAnswered, calls,
                static_cast<long long>(floodMs), static_cast<long long>(pingDuringFlood));
    good = good && floodAnswered == calls && pingDuringFlood >= 0 && pingDuringFlood < kPromptMs && inTime(floodMs);

    const qint64 pingAfter = Ping(pinger, target);
    std::printf("ping after: %lld ms\n", static_cast<long long>(pingAfter));
    good = good && pingAfter >= 0 && pingAfter < kPromptMs;
    std::fflush(stdout);
    return good ? 0 : 1;
}
