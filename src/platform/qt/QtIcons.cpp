/*
 * Paints the program's tray and window icons at run time, so no image files are needed. Each icon
 * is a rounded square with a handset, sound waves and a magenta disc. The background is red for
 * the not-ready id and dark for the others. Ids 130 to 133 are animation frames with a yellow
 * handset. IconImage draws in 48 px coordinates and scales the painter to the requested size, and
 * IconFor wraps the image in a QIcon.
 */
#include "platform/qt/QtIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace platform::qt {
namespace {

constexpr int kIconReady = 128;
constexpr int kIconNotReady = 129;
constexpr int kIconCallFirst = 130;
constexpr int kIconCallLast = 133;

const QColor kDark(0x20, 0x24, 0x2c);
const QColor kRed(0xd0, 0x10, 0x10);
const QColor kMagenta(0xff, 0x00, 0xff);
const QColor kYellow(0xff, 0xd8, 0x00);

// A telephone handset lying across the square, ear piece top left.
void DrawHandset(QPainter& p, const QColor& color)
{
    QPainterPath path;
    path.moveTo(9, 14);
    path.cubicTo(9, 30, 18, 39, 34, 39);
    QPen pen(color, 5.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(5, 8, 9, 11), 2.5, 2.5);   // ear piece
    p.drawRoundedRect(QRectF(29, 34, 11, 9), 2.5, 2.5); // mouth piece
}

// Sound waves leaving the ear piece towards the top right.
void DrawWaves(QPainter& p, const QColor& color)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const qreal r = 7 + 5.0 * i;
        // Angles are in sixteenths of a degree from three o'clock. Each arc therefore runs from 5°
        // to 85°, the top-right quarter around (20, 24), with radii 7, 12 and 17.
        p.drawArc(QRectF(20 - r, 24 - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }
}

void DrawDisc(QPainter& p, qreal radius)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kMagenta);
    p.drawEllipse(QPointF(38, 10), radius, radius);
}

}  // namespace

QImage IconImage(int id) { return IconImage(id, kIconSize); }

QImage IconImage(int id, int size)
{
    // Any id outside 128..133, or a size of zero or less, gives a null image, which IconFor turns
    // into a null icon.
    if (id < kIconReady || id > kIconCallLast || size <= 0) return {};
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the 48 px picture's coordinates.
    p.scale(static_cast<qreal>(size) / kIconSize, static_cast<qreal>(size) / kIconSize);
    p.setPen(Qt::NoPen);
    p.setBrush(id == kIconNotReady ? kRed : kDark);
    p.drawRoundedRect(QRectF(1, 1, kIconSize - 2, kIconSize - 2), 5, 5);
    // Frames 130..133 give disc radii of 3.5, 5.0, 6.5 and 8.0.
    if (id >= kIconCallFirst) {
        DrawHandset(p, kYellow);
        DrawWaves(p, Qt::white);
        // The disc grows by 1.5 px per frame so that the animation pulses.
        DrawDisc(p, 3.5 + 1.5 * (id - kIconCallFirst));
    } else {
        DrawHandset(p, Qt::white);
        DrawWaves(p, Qt::white);
        DrawDisc(p, 4.0);
    }
    p.end();
    return img;
}

QIcon IconFor(int id)
{
    const QImage img = IconImage(id);
    if (img.isNull()) return {};
    return QIcon(QPixmap::fromImage(img));
}

}  // namespace platform::qt
