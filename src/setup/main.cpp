// The installer launcher: one window to start the driver installer for the
// user's country or open the user's manual.
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>

#include "setup/qt/DesktopLauncher.h"
#include "setup/qt/SetupWindow.h"

namespace {

void ShowStartFailure(const QString& message)
{
    QMessageBox::critical(nullptr, QStringLiteral("Setup"), message);
}

}  // namespace

int main(int argc, char* argv[])
{
    // The program takes no arguments; Qt sees only the program name so that
    // nothing given on the command line (-reverse, -style, -platform)
    // changes its window.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(qtArgc, qtArgv);
    try {
        setup::DesktopLauncher launcher;
        setup::SetupWindow window(launcher);
        window.show();
        // Closing the window ends the program with status 0.
        return QApplication::exec();
    } catch (const std::exception& e) {
        ShowStartFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowStartFailure(QString());
    }
    return 1;
}
