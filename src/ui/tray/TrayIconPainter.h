#pragma once

#include "MenuBarText.h"

#include <QColor>
#include <QImage>
#include <QString>

// The item's icon: a memory-module glyph in the verdict's colour that fills from the bottom
// with the RAM in use, with a red dot when the watched server is not online and a cup while
// keep-awake runs. Hosts that draw only the icon (Plasma, Xfce's status tray) show the state
// by it; hosts that draw the label put it beside the line, which carries the figures.
namespace TrayIconPainter {

struct State {
    QColor color;          // the verdict's
    double ramPercent = 0; // RAM in use; drawn in 5 % steps
    bool serverDown = false;
    bool keepAwake = false;
};

// RAM in use as drawn: the nearest 5 % step, 0 to 100.
[[nodiscard]] int ramStep(double ramPercent);

[[nodiscard]] QImage paint(const State& state, int size = 44);

// Names what paint() would draw, so the icon is repainted only when that changes.
[[nodiscard]] QString key(const State& state);

} // namespace TrayIconPainter
