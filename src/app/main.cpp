// Program entry of KR615: the Qt desktop's services, then the application.
#include <QApplication>

#include "app/KR615.h"
#include "platform/Platform.h"
#include "platform/dbus/DBusSkypeTransport.h"
#include "platform/dbus/LogindPowerEvents.h"
#include "platform/gst/GstWaveBackend.h"
#include "platform/qt/QtEndRequests.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv)
{
    // First of all: a SIGTERM, SIGINT or SIGHUP from here on is kept for the
    // main window, which ends the program its own way.
    platform::qt::QtEndRequests endRequests;

    // The program takes no arguments; Qt sees only the program name so that
    // nothing given on the command line changes its behaviour.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication qapp(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("KR615"));

    platform::qt::QtPlatform qtPlatform;
    platform::Services services = qtPlatform.MakeServices();
    const auto skypeLink = platform::dbus::CreateSkypeTransport();
    services.skype = skypeLink.get();
    platform::gst::GstWaveBackend sound;
    services.wave = &sound;
    services.endRequests = &endRequests;
    platform::dbus::LogindPowerEvents power;
    services.power = &power;
    platform::Install(services);
    return RunKR615();
}
