// The real link on a private session bus against skypesim.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CallState.h"
#include "core/Icons.h"
#include "core/Messages.h"
#include "core/Timers.h"
#include "platform/dbus/DBusSkypeTransport.h"
#include "skype/SkypeLink.h"
#include "platform/DialogTemplate.h"
#include "platform/sim/SimPlatform.h"
#include "SkypeTestFixture.h"

namespace skype_test {
namespace {

// A bus daemon of our own with its socket in a scratch folder. Ended with
// SIGTERM, which lets it remove its socket; SIGKILL would leave it behind.
class PrivateBus {
public:
    // The bus's address, "" when it did not come up.
    QByteArray Start()
    {
        if (!m_dir.isValid()) return {};
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--address=unix:tmpdir=") + m_dir.path()});
        if (!m_daemon.waitForStarted(5000)) return {};
        QByteArray address;
        while (!address.contains('\n') && m_daemon.waitForReadyRead(5000)) address += m_daemon.readAllStandardOutput();
        address = address.trimmed();
        // The daemon prints its address before it takes SIGTERM in hand; once
        // it serves a connection, its main loop (and its handler) runs.
        const QString probe = QStringLiteral("bus probe");
        const bool serves = QDBusConnection::connectToBus(QString::fromUtf8(address), probe).isConnected();
        QDBusConnection::disconnectFromBus(probe);
        return serves ? address : QByteArray();
    }

    // True when the daemon ended within the time.
    bool Stop()
    {
        if (m_daemon.state() == QProcess::NotRunning) return true;
        m_daemon.terminate();
        if (m_daemon.waitForFinished(5000)) return true;
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
        return false;
    }

    // What the daemon left in its folder.
    QStringList Leftovers() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

class SkypeLinkE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new PrivateBus;
        s_address = s_bus->Start();
        ASSERT_FALSE(s_address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_address);
        static int argc = 1;
        static char name[] = "skype_e2e_tests";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }

    static void TearDownTestSuite()
    {
        if (s_bus) {
            EXPECT_TRUE(s_bus->Stop());
            EXPECT_EQ(s_bus->Leftovers(), QStringList());
            delete s_bus;
            s_bus = nullptr;
        }
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_address.isEmpty());
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
        m_transport = platform::dbus::CreateSkypeTransport();
        m_sim = std::make_unique<platform::sim::SimPlatform>();
        m_sim->SetSkype(m_transport.get());
        platform::DialogTemplate tmpl;
        tmpl.id = skype_test::kMainDialogId;
        m_mainWnd = m_sim->ui.CreateDialogWindow(tmpl, m_proc, nullptr);
        g_hMainWnd = m_mainWnd.get();
    }

    void TearDown() override
    {
        ShutDownSkypeLink();
        g_hMainWnd = nullptr;
        m_mainWnd.reset();
        m_sim.reset();
        m_transport.reset();
        if (m_client) {
            m_client->kill();
            m_client->waitForFinished(5000);
        }
        ResetCallStateForTest();
        ResetSkypeLinkForTest();
    }

    // Starts skypesim and waits until it owns the client's name; its address.
    QString StartClient(const QStringList& args)
    {
        m_client = std::make_unique<QProcess>();
        m_client->setProcessChannelMode(QProcess::SeparateChannels);
        m_client->start(QStringLiteral(SKYPESIM_PATH), args);
        if (!m_client->waitForStarted(5000)) return {};
        SpinUntil([&] { return m_transcript.contains("ready "); }, 5000);
        const qsizetype at = m_transcript.indexOf("ready ");
        if (at < 0) return {};
        return QString::fromUtf8(m_transcript.mid(at + 6, m_transcript.indexOf('\n', at) - at - 6));
    }

    void Control(const char* line)
    {
        m_client->write(line);
        m_client->write("\n");
        const QByteArray echo = QByteArray("## ") + line;
        ASSERT_TRUE(SpinUntil([&] { return m_transcript.contains(echo); }, 5000)) << m_transcript.constData();
    }

    // Runs the event loop until `done` holds; false after `ms` without.
    bool SpinUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            ReadTranscript();
            if (done()) return true;
            if (timer.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (m_client) m_client->waitForReadyRead(10);
        }
    }

    void ReadTranscript()
    {
        if (m_client) m_transcript += m_client->readAllStandardOutput();
    }

    qsizetype At(const char* text)
    {
        ReadTranscript();
        return m_transcript.indexOf(text);
    }

    void AttachAndReady(const QStringList& args)
    {
        m_clientName = StartClient(args);
        ASSERT_FALSE(m_clientName.isEmpty()) << m_transcript.constData();
        SetUpSkypeLink();
        ASSERT_TRUE(SpinUntil([] { return g_nAttachStatus == ATTACH_SUCCESS; }, 5000)) << m_transcript.constData();
        g_bReady = 1;
    }

    static inline PrivateBus* s_bus = nullptr;
    static inline QByteArray s_address;
    static inline QCoreApplication* s_app = nullptr;

    // Message boxes shown: "owned|unowned text / caption".
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> shown;
        for (const auto& m : m_sim->ui.MessageBoxes())
            shown.push_back(std::string(m.owner == m_mainWnd->Handle() ? "owned " : "unowned ") + m.text + " / " + m.caption);
        return shown;
    }

    skype_test::NullProc m_proc;
    std::unique_ptr<platform::sim::SimPlatform> m_sim;
    std::unique_ptr<platform::IWindow> m_mainWnd;
    std::unique_ptr<platform::ISkypeTransport> m_transport;
    std::unique_ptr<QProcess> m_client;
    QString m_clientName;
    QByteArray m_transcript;
};

TEST_F(SkypeLinkE2eTest, AttachesAfterPendingReply)
{
    m_clientName = StartClient({QStringLiteral("--attach"), QStringLiteral("1,0")});
    ASSERT_FALSE(m_clientName.isEmpty()) << m_transcript.constData();
    EXPECT_TRUE(SkypeClientRunning());

    SetUpSkypeLink();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    ASSERT_TRUE(SpinUntil([] { return g_nAttachStatus == ATTACH_SUCCESS; }, 5000)) << m_transcript.constData();
    EXPECT_EQ(g_hSkypeWnd, m_clientName.toStdString());
    EXPECT_GE(At("<- Discover from"), 0);
    EXPECT_LT(At("<- Attach answer 1"), At("-> Attach 0 "));
    EXPECT_GE(At("-> Attach 1 "), 0);
}

TEST_F(SkypeLinkE2eTest, CommandIsTakenAndCallProgressArrives)
{
    AttachAndReady({QStringLiteral("--progress-delay"), QStringLiteral("200")});
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL %s", "+4930");
    EXPECT_EQ(SendSkypeCommand(), 1);
    EXPECT_TRUE(SpinUntil([&] { return At(": CALL +4930") >= 0; }, 5000)) << m_transcript.constData();

    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_OUTGOING; }, 5000)) << m_transcript.constData();
    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_ACTIVE; }, 5000)) << m_transcript.constData();
    EXPECT_STREQ(g_szCallId, "15");

    std::snprintf(g_szCommand, sizeof g_szCommand, "SET CALL %s STATUS FINISHED", g_szCallId);
    EXPECT_EQ(SendSkypeCommand(), 1);
    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_IDLE; }, 5000)) << m_transcript.constData();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(SkypeLinkE2eTest, RefusedCommandIsResentOnce)
{
    AttachAndReady({QStringLiteral("--refuse")});
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL 7");
    EXPECT_EQ(SendSkypeCommand(), 0);
    SpinUntil([&] { return m_transcript.count("-> Command answer false") == 2; }, 5000);
    EXPECT_EQ(m_transcript.count("<- Command from"), 2);
    EXPECT_EQ(m_transcript.count("<- Discover from"), 2);  // the first and the one after the refusal
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(SkypeLinkE2eTest, ThirdPartyIsAnsweredAndIgnored)
{
    AttachAndReady({});
    QDBusConnection intruder = QDBusConnection::connectToBus(QString::fromUtf8(s_address), QStringLiteral("intruder"));
    ASSERT_TRUE(intruder.isConnected());
    const QString host = QDBusConnection::sessionBus().baseService();

    auto callLink = [&](const char* member, const QVariant& arg) {
        QDBusMessage call = QDBusMessage::createMethodCall(host, QStringLiteral("/com/Skype/Client"),
                                                           QStringLiteral("com.Skype.API.Client"), QString::fromLatin1(member));
        call << arg;
        QDBusPendingCall pending = intruder.asyncCall(call, 5000);
        SpinUntil([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    };
    const QDBusMessage attachReply = callLink("Attach", QVariant::fromValue(uint(ATTACH_SUCCESS)));
    ASSERT_EQ(attachReply.type(), QDBusMessage::ReplyMessage) << attachReply.errorMessage().toStdString();
    EXPECT_EQ(attachReply.arguments().value(0).toInt(), 1);
    EXPECT_EQ(g_hSkypeWnd, m_clientName.toStdString());

    const QDBusMessage notifyReply = callLink("Notify", QStringLiteral("CALL 99 STATUS RINGING"));
    ASSERT_EQ(notifyReply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(notifyReply.arguments().value(0).toInt(), 1);
    EXPECT_EQ(g_nCallState, CALL_IDLE);

    // The client itself is heard.
    Control("ring 15");
    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_INCOMING; }, 5000)) << m_transcript.constData();
    EXPECT_STREQ(g_szCallId, "15");
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

TEST(PrivateBusTest, EndsWithoutLeavingItsSocketBehind)
{
    PrivateBus bus;
    const QByteArray address = bus.Start();
    ASSERT_FALSE(address.isEmpty());
    ASSERT_TRUE(address.startsWith("unix:path=")) << address.constData();
    ASSERT_FALSE(bus.Leftovers().isEmpty());  // the socket is there while it runs
    EXPECT_TRUE(bus.Stop());
    EXPECT_EQ(bus.Leftovers(), QStringList());
}

// The client answers its first discovery with 0x8001 and calls Attach
// synchronously: the program answers at once and discovers again, and the
// client attaches without any failure message.
TEST_F(SkypeLinkE2eTest, ApiAvailableThenSuccessAttachesWithoutAMessage)
{
    m_clientName = StartClient({QStringLiteral("--attach"), QStringLiteral("0x8001"), QStringLiteral("--reattach"),
                                QStringLiteral("0")});
    ASSERT_FALSE(m_clientName.isEmpty()) << m_transcript.constData();
    QElapsedTimer timer;
    timer.start();
    SetUpSkypeLink();
    ASSERT_TRUE(SpinUntil([] { return g_nAttachStatus == ATTACH_SUCCESS; }, 5000)) << m_transcript.constData();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(g_hSkypeWnd, m_clientName.toStdString());
    EXPECT_EQ(m_transcript.count("<- Discover from"), 2);
    EXPECT_LT(At("<- Attach answer 1"), At("-> Attach 0 "));
}

// A command answered after the program stopped waiting (6.5 s against 5 s)
// is carried out by the client all the same: it must arrive once.
TEST_F(SkypeLinkE2eTest, CommandAnsweredLateIsSentOnce)
{
    AttachAndReady({QStringLiteral("--command-delay"), QStringLiteral("6500")});
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +123");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(SendSkypeCommand(), 0);
    EXPECT_GE(timer.elapsed(), 4500);
    ASSERT_TRUE(SpinUntil([&] { return At("-> Command answer true") >= 0; }, 8000)) << m_transcript.constData();
    SpinUntil([] { return false; }, 1000);  // room for a second command to show
    EXPECT_EQ(m_transcript.count("<- Command from"), 1) << m_transcript.constData();
    EXPECT_EQ(m_transcript.count("<- Discover from"), 1) << m_transcript.constData();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

// A call in progress that the client reports failed: the program leaves
// call mode (icon animation stopped, ready icon, status poll armed again).
TEST_F(SkypeLinkE2eTest, CallInProgressThatFailsLeavesCallMode)
{
    AttachAndReady({QStringLiteral("--progress-delay"), QStringLiteral("100")});
    m_sim->ui.TrayAdd(*m_mainWnd, IDI_READY, "KR615", WM_TRAY_NOTIFY);
    m_mainWnd->SetTimer(TIMER_STATUS_POLL, 2000);
    std::snprintf(g_szCommand, sizeof g_szCommand, "CALL +4930");
    EXPECT_EQ(SendSkypeCommand(), 1);
    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_ACTIVE; }, 5000)) << m_transcript.constData();
    EXPECT_TRUE(m_sim->ui.TimerArmed(*m_mainWnd, TIMER_CALL_ICON));
    EXPECT_FALSE(m_sim->ui.TimerArmed(*m_mainWnd, TIMER_STATUS_POLL));

    Control("status 15 FAILED");
    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_IDLE; }, 5000)) << m_transcript.constData();
    EXPECT_FALSE(m_sim->ui.TimerArmed(*m_mainWnd, TIMER_CALL_ICON));
    EXPECT_TRUE(m_sim->ui.TimerArmed(*m_mainWnd, TIMER_STATUS_POLL));
    EXPECT_EQ(m_sim->ui.TrayIcon(), IDI_READY);
}

// While the program's thread is busy, the client's calls wait for it, but
// only up to a bound: the rest are answered at once by the link's thread.
TEST_F(SkypeLinkE2eTest, ClientCallsBeyondTheQueueAreAnsweredAtOnce)
{
    const QString name = QStringLiteral("flooding client");
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromUtf8(s_address), name);
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(client.registerService(QStringLiteral("com.Skype.API")));
    SetUpSkypeLink();  // the discovery fails (no client object): no matter
    ASSERT_TRUE(SpinUntil([] { return SkypeClientRunning(); }, 5000));
    SpinUntil([] { return false; }, 300);  // the link's thread learns the new owner

    constexpr int kCalls = 1000;
    std::vector<QDBusPendingCall> pending;
    for (int i = 0; i < kCalls; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                           QStringLiteral("/com/Skype/Client"),
                                                           QStringLiteral("com.Skype.API.Client"), QStringLiteral("Notify"));
        call << QStringLiteral("USER echo%1 ONLINESTATUS ONLINE").arg(i);
        pending.push_back(client.asyncCall(call, 20000));
    }
    // This thread serves nothing meanwhile: only the link's thread answers.
    auto finished = [&] {
        int n = 0;
        for (const QDBusPendingCall& p : pending) n += p.isFinished() ? 1 : 0;
        return n;
    };
    QElapsedTimer timer;
    timer.start();
    while (finished() < kCalls - 64 && timer.elapsed() < 15000) QThread::msleep(20);
    const int answeredWhileBusy = finished();
    EXPECT_GE(answeredWhileBusy, kCalls - 64);
    EXPECT_LT(answeredWhileBusy, kCalls);  // the queued ones wait for this thread

    ASSERT_TRUE(SpinUntil([&] { return finished() == kCalls; }, 15000));
    for (const QDBusPendingCall& p : pending) EXPECT_EQ(p.reply().arguments().value(0).toInt(), 1);
    client.unregisterService(QStringLiteral("com.Skype.API"));
    QDBusConnection::disconnectFromBus(name);
}

TEST_F(SkypeLinkE2eTest, HungClientFailsTheDiscoveryAfterTwoSeconds)
{
    m_clientName = StartClient({QStringLiteral("--hang")});
    ASSERT_FALSE(m_clientName.isEmpty()) << m_transcript.constData();
    g_nAttachStatus = ATTACH_PENDING;
    QElapsedTimer timer;
    timer.start();
    SetUpSkypeLink();
    const qint64 elapsed = timer.elapsed();
    EXPECT_GE(elapsed, 1800);
    EXPECT_LT(elapsed, 4000);
    EXPECT_EQ(Messages(), std::vector<std::string>{"owned Clound not connect to SKYPE!\n Error Code: 5b4 / Error"});
    EXPECT_EQ(g_nAttachStatus, ATTACH_NONE);
}

TEST_F(SkypeLinkE2eTest, NoClientNoMessage)
{
    EXPECT_FALSE(SkypeClientRunning());
    QElapsedTimer timer;
    timer.start();
    SetUpSkypeLink();
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(g_nAttachStatus, ATTACH_NONE);
}

TEST_F(SkypeLinkE2eTest, NotificationDuringACommandIsServed)
{
    AttachAndReady({});
    Control("notify-during-command CALL 21 STATUS RINGING");
    std::snprintf(g_szCommand, sizeof g_szCommand, "GET USERSTATUS");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(SendSkypeCommand(), 1);
    EXPECT_LT(timer.elapsed(), 2000);  // far below the command time-out
    // Handled while the program waited, before the command's answer.
    EXPECT_EQ(g_nCallState, CALL_INCOMING);
    EXPECT_STREQ(g_szCallId, "21");
    SpinUntil([&] { return At("-> Command answer true") >= 0; }, 5000);
    EXPECT_LT(At("<- Notify answer 1"), At("-> Command answer true"));
}

TEST_F(SkypeLinkE2eTest, RejectionIsAnsweredBeforeTheCommandGoesOut)
{
    AttachAndReady({});
    Control("ring 15");
    ASSERT_TRUE(SpinUntil([] { return g_nCallState == CALL_INCOMING; }, 5000));
    // skypesim waits for the answer to its notification before it takes
    // anything else: only an answer sent before the rejection lets the
    // rejection through at once.
    QElapsedTimer timer;
    timer.start();
    Control("ring 16");
    ASSERT_TRUE(SpinUntil([&] { return At("-> Command answer true") >= 0; }, 8000)) << m_transcript.constData();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(m_transcript.count(": SET CALL 16 STATUS FINISHED"), 1);
    const qsizetype ring16 = At("-> Notify: CALL 16 STATUS RINGING");
    const qsizetype answer = m_transcript.indexOf("<- Notify answer 1", ring16);
    EXPECT_GE(answer, 0);
    EXPECT_LT(answer, At(": SET CALL 16 STATUS FINISHED"));
    // The client reports the refusal of call 16; call 15 still rings.
    ASSERT_TRUE(SpinUntil([&] { return At("-> Notify: CALL 16 STATUS REFUSED") >= 0; }, 5000)) << m_transcript.constData();
    ASSERT_TRUE(SpinUntil([&] { return m_transcript.count("<- Notify answer 1") == 3; }, 5000)) << m_transcript.constData();
    EXPECT_STREQ(g_szCallId, "15");
    EXPECT_EQ(g_nCallState, CALL_INCOMING);
    EXPECT_EQ(g_bRejectedByUs, 1);
}

}  // namespace
}  // namespace skype_test
