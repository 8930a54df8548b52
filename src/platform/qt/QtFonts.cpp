#include "platform/qt/QtFonts.h"

#include <QFontMetrics>
#include <QString>

namespace platform::qt {
namespace {

// The families the resources name and the installed faces that stand for
// them (Debian: fonts-liberation, fonts-dejavu-core).
struct StandIn {
    const char* family;
    const char* face;
    bool heavy;  // a black face: the stand-in's bold weight
};
constexpr StandIn kStandIns[] = {
    // Same advance widths: text fits its controls exactly as designed.
    {"Arial", "Liberation Sans", false},
    // No metric twin among free fonts (fontconfig falls back to DejaVu Sans
    // as well). DejaVu Sans Bold is the heavy face whose wide glyphs come
    // closest to its widths; Liberation Sans Bold runs about 15 % narrower.
    {"Arial Black", "DejaVu Sans", true},
    {"Times New Roman", "Liberation Serif", false},
    {"Verdana", "DejaVu Sans", false},
};

const StandIn* FindStandIn(const std::string& family)
{
    const QString name = QString::fromStdString(family);
    for (const StandIn& s : kStandIns)
        if (name.compare(QLatin1String(s.family), Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

}  // namespace

void InstallFontSubstitutions()
{
    for (const StandIn& s : kStandIns) QFont::insertSubstitution(QLatin1String(s.family), QLatin1String(s.face));
}

QFont ToQFont(const Font& font)
{
    QFont f;
    if (const StandIn* s = FindStandIn(font.family)) {
        f.setFamily(QLatin1String(s->face));
        f.setWeight(s->heavy || font.bold ? QFont::Bold : QFont::Normal);
    } else {
        f.setFamily(QString::fromStdString(font.family));
        f.setWeight(font.bold ? QFont::Bold : QFont::Normal);
    }
    f.setPointSize(font.pointSize > 0 ? font.pointSize : 10);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

DialogUnits DialogUnits::ForFont(const QFont& font)
{
    const QFontMetrics fm(font);
    // The classic average: the width of the 52 Latin letters, halved twice
    // with rounding.
    const int alphabetWidth = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits du;
    du.baseX = std::max(1, (alphabetWidth / 26 + 1) / 2);
    du.baseY = std::max(1, fm.height());
    return du;
}

int DialogUnits::ToPixelsX(int units) const { return (units * baseX + 2) / 4; }
int DialogUnits::ToPixelsY(int units) const { return (units * baseY + 4) / 8; }

}  // namespace platform::qt
