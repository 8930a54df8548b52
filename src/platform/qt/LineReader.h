// Lines from a file descriptor (standard input of the simulated client and
// of test drivers) on the Qt event loop: each complete line, without its
// newline, goes to the handler; at the end of input the reader stops and
// an unfinished last line is dropped.
#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <unistd.h>

namespace platform::qt {

class LineReader {
public:
    LineReader(int fd, std::function<void(const QString&)> onLine)
        : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_onLine(std::move(onLine))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { ReadSome(); });
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

private:
    void ReadSome()
    {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier.setEnabled(false);
            return;
        }
        m_pending.append(buffer, static_cast<qsizetype>(n));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            m_onLine(line);
        }
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    std::function<void(const QString&)> m_onLine;
};

}  // namespace platform::qt
