// Writes the program's own icon (the ready picture of the tray) as PNG files
// for the desktop's icon theme:  kr615-export-icon OUT_DIR NAME SIZE...
// makes OUT_DIR/SIZExSIZE/apps/NAME.png for each size.
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include "platform/qt/QtIcons.h"

namespace {
constexpr int kReadyIcon = 128;  // the tray's picture while the telephone is ready
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT_DIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    // Painting needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QImage img = platform::qt::IconImage(kReadyIcon, size);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (img.isNull() || !QDir().mkpath(dir) || !img.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) {
            std::fprintf(stderr, "cannot write the %d px icon into %s\n", size, qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
