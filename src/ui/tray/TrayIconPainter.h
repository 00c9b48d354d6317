#pragma once

#include "MenuBarText.h"

#include <QImage>
#include <QString>

// The item's icon: a memory-module glyph in the verdict's colour. Hosts that draw the label
// put it beside the line, which carries the figures, so the icon shows no digits of its own.
namespace TrayIconPainter {

[[nodiscard]] QImage paint(const ReactorStatus& status, int size = 44);

// Names what paint() would draw, so the icon is repainted only when that changes.
[[nodiscard]] QString key(const ReactorStatus& status);

} // namespace TrayIconPainter
