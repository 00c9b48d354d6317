#include "TrayIconPainter.h"

#include <QPainter>
#include <QPainterPath>

namespace TrayIconPainter {

namespace {

// The panel's memory-module symbol, drawn as paths on its 16-unit grid: the item is the only
// picture the app draws before the panel is opened, and an SVG renderer for one glyph would
// be a library mapped all day.
QPainterPath memoryModule()
{
    QPainterPath board;
    board.addRoundedRect(QRectF(0, 3, 16, 10), 1, 1);
    // The key notch in the lower edge.
    QPainterPath notch;
    notch.moveTo(5.586, 13.1);
    notch.lineTo(5.586, 13);
    notch.quadTo(6.0, 13.0, 6.293, 12.707);
    notch.lineTo(6.646, 12.354);
    notch.quadTo(7.0, 12.0, 7.354, 12.354);
    notch.lineTo(7.707, 12.707);
    notch.quadTo(8.0, 13.0, 8.414, 13);
    notch.lineTo(8.414, 13.1);
    notch.closeSubpath();
    board = board.subtracted(notch);
    // Three chips.
    for (const double x : {1.0, 6.0, 11.0}) {
        QPainterPath chip;
        chip.addRoundedRect(QRectF(x, 4, 4, 5), 0.5, 0.5);
        board = board.subtracted(chip);
    }
    // The contacts.
    for (const double x : {1.0, 3.0, 5.0, 8.0, 10.0, 12.0, 14.0}) {
        QPainterPath pin;
        pin.addRect(QRectF(x, 10, 1, 2));
        board = board.subtracted(pin);
    }
    return board;
}

} // namespace

QImage paint(const ReactorStatus& status, int size)
{
    static const QPainterPath glyph = memoryModule();
    QImage image(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.fillPath(glyph, status.color);
    return image;
}

QString key(const ReactorStatus& status)
{
    return status.color.name(QColor::HexRgb).mid(1);
}

} // namespace TrayIconPainter
