#include "platform/qt/QtSystem.h"

#include <atomic>
#include <thread>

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

namespace {

class StdThread final : public IThread {
public:
    explicit StdThread(std::function<void()> fn)
        : m_thread([this, f = std::move(fn)] {
              f();
              m_finished.store(true, std::memory_order_release);
          })
    {
    }
    ~StdThread() override
    {
        // Released by its own function: nothing to wait for.
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        Join();
    }
    StdThread(const StdThread&) = delete;
    StdThread& operator=(const StdThread&) = delete;

    void Join() override
    {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }
    bool Finished() const override { return m_finished.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_finished{false};
    std::thread m_thread;  // last: starts after the flag exists
};

}  // namespace

std::unique_ptr<IThread> StdThreads::Start(std::function<void()> fn) { return std::make_unique<StdThread>(std::move(fn)); }

}  // namespace platform::qt
