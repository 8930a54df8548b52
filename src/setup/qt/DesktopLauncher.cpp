#include "setup/qt/DesktopLauncher.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace setup {

void DesktopLauncher::StartProgram(const std::string& path)
{
    // The path stays as it is: with a "/" in it, it names a file relative to
    // the working directory and is never looked up in PATH. Failure to start
    // is not reported.
    QProcess::startDetached(QString::fromStdString(path), {});
}

void DesktopLauncher::OpenDocument(const std::string& path)
{
    const QString absolute = QDir::current().absoluteFilePath(QString::fromStdString(path));
    QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
}

}  // namespace setup
