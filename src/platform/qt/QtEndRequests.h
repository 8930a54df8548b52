// Requests to end the program on the Qt desktop: SIGTERM, SIGINT and SIGHUP
// through a self-pipe read by the event loop, and the session manager's end
// of the session (Qt's quit request).
#pragma once

#include <QObject>

#include "platform/Session.h"
#include "platform/Types.h"

class QSocketNotifier;
class QSessionManager;

namespace platform::qt {

class QtEndRequests final : public QObject, public IEndRequests {
public:
    // Catches the signals at once: create it first thing in main, so that a
    // signal during the start-up is kept for the window. The session manager
    // is heard once a QGuiApplication exists when Deliver is called.
    QtEndRequests();
    // Gives the signals back to their default handling.
    ~QtEndRequests() override;
    QtEndRequests(const QtEndRequests&) = delete;
    QtEndRequests& operator=(const QtEndRequests&) = delete;

    void Deliver(IWindow& window) override;

    // The signals caught; fixed for the process.
    static const int kSignals[3];

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSignalPipe();
    void Request(LParam reason);

    IWindow* m_window = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;  // a request came (posted once the window is known)
    bool m_posted = false;     // WM_ENDSESSION went out; later requests are absorbed
    LParam m_reason = 0;
};

}  // namespace platform::qt
