#include "platform/qt/QtSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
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

std::string QtUuid::NewUuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

}  // namespace platform::qt
