// The program's icons 128 to 133, drawn at run time.
#pragma once

#include <QIcon>
#include <QImage>

namespace platform::qt {

inline constexpr int kIconSize = 48;  // px

// 48 x 48 picture of icon resource `id`; a null image for unknown ids.
QImage IconImage(int id);
// The same picture drawn at `size` x `size` px (the desktop's icon sizes).
QImage IconImage(int id, int size);
// The same as an icon for windows and the tray; a null icon for unknown ids.
QIcon IconFor(int id);

}  // namespace platform::qt
