// Fonts named by the dialog resources, mapped onto faces installed on a
// Linux desktop so that the layouts in dialog units keep their proportions.
#pragma once

#include <QFont>

#include "platform/Types.h"

namespace platform::qt {

// Registers the family substitutions of the one stand-in table (needs a
// QGuiApplication); repeating it is harmless.
void InstallFontSubstitutions();

// The QFont that stands for `font`.
QFont ToQFont(const Font& font);

// Dialog base units of a dialog font, in pixels: the average character
// width and the character height, as classic dialog templates use them.
struct DialogUnits {
    int baseX = 1;  // average character width
    int baseY = 1;  // character cell height

    static DialogUnits ForFont(const QFont& font);
    // Rounded to the nearest pixel, like MulDiv.
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
};

}  // namespace platform::qt
