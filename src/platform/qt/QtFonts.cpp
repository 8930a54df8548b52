#include "platform/qt/QtFonts.h"

#include <QFontMetrics>
#include <QString>

namespace platform::qt {
namespace {

// "Arial" is replaced by Liberation Sans, which has the same advance widths,
// so text fits its controls exactly as designed.
constexpr const char* kArialStandIn = "Liberation Sans";
// "Arial Black" has no metric twin among free fonts. DejaVu Sans Bold is the
// heavy face whose wide glyphs come closest to its widths (Liberation Sans
// Bold runs about 15 % narrower), so labels in it fill their buttons the way
// they were laid out.
constexpr const char* kArialBlackStandIn = "DejaVu Sans";

bool IsArialBlack(const std::string& family) { return QString::fromStdString(family).compare("Arial Black", Qt::CaseInsensitive) == 0; }

}  // namespace

void InstallFontSubstitutions()
{
    QFont::insertSubstitution("Arial", kArialStandIn);
    QFont::insertSubstitution("Arial Black", kArialBlackStandIn);
}

QFont ToQFont(const Font& font)
{
    QFont f;
    if (IsArialBlack(font.family)) {
        f.setFamily(kArialBlackStandIn);
        f.setWeight(QFont::Bold);
    } else {
        f.setFamily(QString::fromStdString(font.family));
        f.setWeight(font.bold ? QFont::Bold : QFont::Normal);
        if (QString::fromStdString(font.family).compare("Arial", Qt::CaseInsensitive) == 0)
            f.setFamily(kArialStandIn);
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
