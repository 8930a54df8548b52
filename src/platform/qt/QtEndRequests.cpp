#include "platform/qt/QtEndRequests.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "platform/Messages.h"
#include "platform/Window.h"

namespace platform::qt {

const int QtEndRequests::kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

namespace {

// The pipe the handler writes one byte per signal into; the event loop reads
// it. Process-wide, as signal handlers are.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_writeFd{-1};

// Runs in signal context: only write(2), with errno kept for the code it
// interrupted. A full pipe already holds a request, so a lost byte is fine.
extern "C" void OnEndSignal(int signo)
{
    const int saved = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = static_cast<char>(signo);
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

bool OpenPipe()
{
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    g_writeFd.store(g_pipe[1], std::memory_order_relaxed);
    return true;
}

}  // namespace

QtEndRequests::QtEndRequests()
{
    if (!OpenPipe()) return;
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on: the request is handled by the loop.
    action.sa_flags = SA_RESTART;
    for (int signo : kSignals) ::sigaction(signo, &action, nullptr);
}

QtEndRequests::~QtEndRequests()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo : kSignals) ::sigaction(signo, &action, nullptr);
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // The pipe stays: a handler of another thread may still be writing.
}

void QtEndRequests::Deliver(IWindow& window)
{
    m_window = &window;
    if (!m_notifier && g_pipe[0] >= 0) {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnSignalPipe(); });
        // Bytes written before the notifier existed are seen at its first poll.
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        app->installEventFilter(this);
        if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
            // The autostart entry starts the program at login; the session
            // must not start a second one from its saved state.
            connect(gui, &QGuiApplication::saveStateRequest, this,
                    [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); },
                    Qt::UniqueConnection);
        }
    }
    if (m_requested) Request(m_reason);
}

void QtEndRequests::OnSignalPipe()
{
    char bytes[64];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN) or closed
    }
    if (any) Request(0);
}

bool QtEndRequests::eventFilter(QObject* watched, QEvent* event)
{
    // The session manager's "die" (and any quit request) arrives as a quit
    // event for the application: it ends the program the window's way.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        Request(ENDSESSION_LOGOFF);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtEndRequests::Request(LParam reason)
{
    if (m_posted) return;
    if (!m_window) {
        if (!m_requested) m_reason = reason;
        m_requested = true;
        return;
    }
    m_posted = true;
    m_window->Post(WM_ENDSESSION, 1, m_requested ? m_reason : reason);
}

}  // namespace platform::qt
