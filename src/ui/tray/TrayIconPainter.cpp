#include "TrayIconPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace TrayIconPainter {

namespace {

// The panel's memory-module symbol, drawn as paths on its 16-unit grid: the item is the only
// picture the app draws before the panel is opened, and an SVG renderer for one glyph would
// be a library mapped all day.
// The module's outline: the board with the key notch in its lower edge.
QPainterPath moduleOutline()
{
    QPainterPath board;
    board.addRoundedRect(QRectF(0, 3, 16, 10), 1, 1);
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
    return board.subtracted(notch);
}

// The module in full: the outline less its contacts (solid where the chips are, so the used
// part reads as filled).
QPainterPath memoryModule()
{
    QPainterPath board = moduleOutline();
    for (const double x : {1.0, 3.0, 5.0, 8.0, 10.0, 12.0, 14.0}) {
        QPainterPath pin;
        pin.addRect(QRectF(x, 10, 1, 2));
        board = board.subtracted(pin);
    }
    return board;
}

// A cup with its handle, on a 6-unit box: keep-awake runs.
QPainterPath cup()
{
    QPainterPath body;
    body.moveTo(0.3, 1.2);
    body.lineTo(4.7, 1.2);
    body.lineTo(4.2, 5.0);
    body.quadTo(4.1, 5.6, 3.5, 5.6);
    body.lineTo(1.5, 5.6);
    body.quadTo(0.9, 5.6, 0.8, 5.0);
    body.closeSubpath();
    QPainterPath handle;
    handle.addEllipse(QRectF(3.6, 1.9, 2.4, 2.4));
    QPainterPath hole;
    hole.addEllipse(QRectF(4.3, 2.6, 1.0, 1.0));
    return body.united(handle.subtracted(hole));
}

constexpr double boardTop = 3;
constexpr double boardBottom = 13;
// The space cut round a badge, so it stands apart from the glyph on any bar.
constexpr double badgeGap = 1.0;
constexpr double glyphScale = 0.92;

} // namespace

int ramStep(double ramPercent)
{
    if (!(ramPercent > 0))
        return 0;
    return std::clamp(int(std::lround(ramPercent / 5.0)) * 5, 0, 100);
}

QImage paint(const State& state, int size)
{
    static const QPainterPath glyph = memoryModule();
    static const QPainterPath outline = moduleOutline();
    static const QPainterPath cupGlyph = cup();
    QImage image(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    // The module a little smaller than the icon, so its halo fits beside it.
    painter.save();
    painter.translate(8, 8);
    painter.scale(glyphScale, glyphScale);
    painter.translate(-8, -8);

    // A thin dark halo keeps the light shades apart from a light bar; on a dark bar it
    // disappears into the bar.
    painter.strokePath(outline,
                       QPen(QColor(0, 0, 0, 110), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The used part from the bottom in full (the contacts cut out), the empty part above it
    // in a faint tint: a gauge that reads even at 16 px.
    const double level = ramStep(state.ramPercent) / 100.0;
    const double top = boardBottom - level * (boardBottom - boardTop);
    painter.save();
    painter.setClipRect(QRectF(-1, top, 18, 17 - top));
    painter.fillPath(glyph, state.color);
    painter.setClipRect(QRectF(-1, -1, 18, top + 1));
    QColor faint = state.color;
    faint.setAlphaF(0.3f);
    painter.fillPath(outline, faint);
    painter.restore();
    // The outline in full, so the shape reads at any level.
    painter.strokePath(outline, QPen(state.color, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();

    auto badge = [&](const QPainterPath& shape, const QColor& colour) {
        // Cleared round the badge first: it never merges with the glyph under it.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.strokePath(
            shape, QPen(Qt::black, 2 * badgeGap, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(shape, Qt::black);
        painter.restore();
        painter.fillPath(shape, colour);
    };
    if (state.keepAwake)
        badge(cupGlyph, QColor(0xff, 0x9f, 0x0a));
    if (state.serverDown) {
        QPainterPath dot;
        dot.addEllipse(QPointF(13.2, 2.8), 2.8, 2.8);
        badge(dot, QColor(0xff, 0x3b, 0x30));
    }
    return image;
}

QString key(const State& state)
{
    return state.color.name(QColor::HexRgb).mid(1) + u'-' +
           QString::number(ramStep(state.ramPercent)) +
           (state.serverDown ? QStringLiteral("-down") : QString()) +
           (state.keepAwake ? QStringLiteral("-cup") : QString());
}

} // namespace TrayIconPainter
