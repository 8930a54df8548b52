#include "platform/qt/QtSystem.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <QUuid>

namespace platform::qt {

QtSettings::QtSettings(std::string organisation, std::string application)
    : m_organisation(std::move(organisation)), m_application(std::move(application))
{
}

std::optional<std::string> QtSettings::ReadString(const std::string& group, const std::string& key)
{
    QSettings s(QString::fromStdString(m_organisation), QString::fromStdString(m_application));
    s.beginGroup(QString::fromStdString(group));
    const QVariant v = s.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

void QtSettings::EnsureGroup(const std::string& group)
{
    (void)group;
    // The store keeps no empty groups: an absent group reads like an empty
    // one. What can be made is the store itself, so that the user finds the
    // file in which to add the group's values.
    QSettings s(QString::fromStdString(m_organisation), QString::fromStdString(m_application));
    const QFileInfo file(s.fileName());
    if (file.exists()) return;
    QDir().mkpath(file.absolutePath());
    QFile f(file.absoluteFilePath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.close();
}

bool QtProcess::StartDetached(const std::string& program, bool hidden)
{
    // There is no hidden start on this desktop: the program decides itself
    // whether it shows a window.
    (void)hidden;
    if (program.empty()) return false;
    // The path is taken as it stands: no shell, no splitting into arguments.
    return QProcess::startDetached(QString::fromStdString(program), {});
}

bool QtProcess::OpenWithDesktop(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return false;
    // A program is started in its own directory; a document goes to the
    // desktop's viewer for its type.
    static const char* const kExecutableTypes[] = {"application/x-executable", "application/x-pie-executable",
                                                   "application/x-sharedlib", "application/x-shellscript"};
    if (info.isFile() && info.isExecutable()) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
        for (const char* type : kExecutableTypes)
            if (mime.inherits(type))
                return QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

std::string QtUuid::NewUuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

}  // namespace platform::qt
