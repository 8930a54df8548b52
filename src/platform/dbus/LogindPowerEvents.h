// Resume from suspend on a systemd desktop: logind's PrepareForSleep(false)
// on the system bus becomes WM_POWERBROADCAST with PBT_APMRESUMESUSPEND for
// the window. The system bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else
// the standard one; without a bus or without logind nothing happens.
#pragma once

#include <QObject>

#include "platform/Session.h"

namespace platform::dbus {

inline constexpr char kLogindService[] = "org.freedesktop.login1";
inline constexpr char kLogindPath[] = "/org/freedesktop/login1";
inline constexpr char kLogindManagerInterface[] = "org.freedesktop.login1.Manager";
inline constexpr char kPrepareForSleep[] = "PrepareForSleep";

// A Qt application object must exist; messages arrive on its thread.
class LogindPowerEvents final : public QObject, public IPowerEvents {
    Q_OBJECT
public:
    LogindPowerEvents() = default;
    ~LogindPowerEvents() override;
    LogindPowerEvents(const LogindPowerEvents&) = delete;
    LogindPowerEvents& operator=(const LogindPowerEvents&) = delete;

    void Deliver(IWindow& window) override;

private slots:
    // true: the system is about to sleep; false: it has woken up.
    void OnPrepareForSleep(bool sleeping);

private:
    IWindow* m_window = nullptr;
    bool m_connected = false;
};

}  // namespace platform::dbus
