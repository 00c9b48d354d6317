#pragma once

#include "MenuBarText.h"

#include <QImage>
#include <QString>

// The item's icon for hosts that draw no text: a disc in the verdict's colour holding the
// RAM percentage. Painting text needs a GUI application object.
namespace TrayIconPainter {

[[nodiscard]] QImage paint(const ReactorStatus& status, double ramPercent, int size = 44);

// Names what paint() would draw, so the icon is repainted only when that changes.
[[nodiscard]] QString key(const ReactorStatus& status, double ramPercent);

} // namespace TrayIconPainter
