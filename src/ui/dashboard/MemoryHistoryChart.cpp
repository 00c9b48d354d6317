/*
 * Turns the store's memory samples into lines and paints them with gap bands, a guide and a hover
 * marker. The static functions take the history as an argument and place samples through xOf, so
 * lines, bands and pointer lookup agree on where a sample lies. New samples arrive through
 * statsChanged and repaintIfSeen; pointer events go through sampleAt to setHover, which keeps the
 * state that paint and the hover properties read. Since x depends on the age against the newest
 * sample, positions are worked out again on each use.
 */
#include "MemoryHistoryChart.h"

#include "AppState.h"
#include "NumberFormat.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace {

// The newest sample lies at x = width and one of age spanMs at 0. With a width of 300, a sample 3
// minutes old gives 300 - 300 * 180000 / 900000 = 240. Older samples than the span give a negative
// x, which linesOf and gapSpans test for.
double xOf(const MemoryHistory& history, std::size_t index, double width)
{
    const qint64 age = history.newest().atMs - history.at(index).atMs;
    return width - width * double(age) / double(MemoryHistoryChart::spanMs);
}

double yOf(double fraction, double height)
{
    // y grows downwards, so the fraction is flipped: 0.85 at height 40 gives 40 - 34 = 6. The
    // clamp keeps swap use beyond the scale on the top edge.
    return height - std::clamp(fraction, 0.0, 1.0) * height;
}

// Splits the samples into runs that can each be drawn as one connected line. `value` gives a
// fraction of the height, or nothing when the sample lacks that figure; such a sample, or one left
// of the chart, ends the run and is dropped. No empty run is returned, so callers may use first()
// and last(), but a run may hold a single point.
template <typename Value>
QList<QPolygonF> linesOf(const MemoryHistory& history, QSizeF size, Value value)
{
    QList<QPolygonF> lines;
    QPolygonF current;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const std::optional<double> fraction = value(history.at(i));
        const double x = xOf(history, i, size.width());
        // Closing the run before the point is added makes the sample after the gap the first of
        // the new line.
        if (history.at(i).afterGap && !current.isEmpty()) { // nothing was measured in between
            lines << current;
            current.clear();
        }
        if (!fraction || x < 0) {
            if (!current.isEmpty())
                lines << current;
            current.clear();
            continue;
        }
        current << QPointF(x, yOf(*fraction, size.height()));
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

} // namespace

MemoryHistoryChart::MemoryHistoryChart(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptHoverEvents(true);
    setAntialiasing(true);
    // The colours are MEMBER properties without setters here, so their change signal is what
    // brings the repaint.
    connect(this, &MemoryHistoryChart::appearanceChanged, this, [this] { update(); });
}

void MemoryHistoryChart::setStore(AppState* store)
{
    if (m_state == store)
        return;
    // Without this, samples of the previous store would go on triggering repaints.
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = store;
    if (m_state)
        connect(m_state, &AppState::statsChanged, this, &MemoryHistoryChart::repaintIfSeen);
    Q_EMIT storeChanged();
    update();
}

void MemoryHistoryChart::setSwapScaleGB(double gb)
{
    // A NaN, infinite, zero or negative scale becomes 1. Both sides of the comparison below are
    // then above zero, which suits the relative test of qFuzzyCompare.
    gb = std::isfinite(gb) && gb > 0 ? gb : 1;
    if (qFuzzyCompare(m_swapScaleGB, gb))
        return;
    m_swapScaleGB = gb;
    Q_EMIT appearanceChanged();
}

QList<QPolygonF> MemoryHistoryChart::ramLines(const MemoryHistory& history, QSizeF size)
{
    return linesOf(history, size, [](const MemoryHistory::Sample& s) -> std::optional<double> {
        return s.hasRam() ? std::optional(s.ramPercent / 100) : std::nullopt;
    });
}

QList<QPolygonF> MemoryHistoryChart::swapLines(const MemoryHistory& history, QSizeF size,
                                               double scaleGB)
{
    // Checked here as well, since this static function can be called with a scale that did not
    // pass the setter. 1.25 GB against a scale of 5 gives the fraction 0.25.
    const double scale = std::isfinite(scaleGB) && scaleGB > 0 ? scaleGB : 1;
    return linesOf(history, size, [scale](const MemoryHistory::Sample& s) -> std::optional<double> {
        return s.hasSwap() ? std::optional(s.swapUsedGB / scale) : std::nullopt;
    });
}

QList<QPair<double, double>> MemoryHistoryChart::gapSpans(const MemoryHistory& history,
                                                          double width)
{
    QList<QPair<double, double>> spans;
    // Starts at 1 because a gap begins at the sample before it.
    for (std::size_t i = 1; i < history.size(); ++i) {
        if (!history.at(i).afterGap)
            continue;
        const double end = xOf(history, i, width);
        // A gap that ended left of the chart is dropped, while one that reaches in is cut at 0.
        // With a width of 300, a gap from 20 to 10 minutes ago has its start at -100 and its end
        // at 100, and is kept as 0 to 100.
        if (end < 0)
            continue;
        spans.append({std::max(0.0, xOf(history, i - 1, width)), end});
    }
    return spans;
}

int MemoryHistoryChart::sampleAt(const MemoryHistory& history, double width, double x)
{
    int best = -1;
    double bestDistance = 0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const double distance = std::abs(xOf(history, i, width) - x);
        // The first sample is taken whatever its distance; after that the strict comparison leaves
        // a tie with the earlier sample.
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

QString MemoryHistoryChart::describe(const MemoryHistory& history, int index, AppLanguage lang)
{
    if (index < 0 || std::size_t(index) >= history.size())
        return {};
    const MemoryHistory::Sample& sample = history.at(std::size_t(index));
    const bool pl = lang == AppLanguage::pl;
    // The age is counted from the newest sample, not from the clock, to match the x axis: 184000
    // ms is 184 s, shown as 3 min 4 s.
    const qint64 seconds = (history.newest().atMs - sample.atMs) / 1000;
    QString age;
    if (seconds < 4)
        age = pl ? QStringLiteral("teraz") : QStringLiteral("now");
    else if (seconds < 60)
        age =
            pl ? QStringLiteral("%1 s temu").arg(seconds) : QStringLiteral("%1 s ago").arg(seconds);
    else
        age = (pl ? QStringLiteral("%1 min %2 s temu") : QStringLiteral("%1 min %2 s ago"))
                  .arg(seconds / 60)
                  .arg(seconds % 60);
    // Without a RAM figure the text leaves out swap too, even if the sample has it.
    if (!sample.hasRam())
        return (pl ? QStringLiteral("brak odczytu") : QStringLiteral("no reading")) +
               QStringLiteral(" · ") + age;
    QString text = QStringLiteral("RAM ") + NumberFormat::fixed(sample.ramPercent, 0) + u'%';
    if (sample.hasSwap())
        text += QStringLiteral(" · swap ") + NumberFormat::fixed(sample.swapUsedGB, 2) +
                QStringLiteral(" GB");
    return text + QStringLiteral(" · ") + age;
}

void MemoryHistoryChart::paint(QPainter* painter)
{
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);

    QColor guide = m_guideColor;
    guide.setAlphaF(0.35f);
    QPen guidePen(guide, 1, Qt::DashLine);
    painter->setPen(guidePen);
    // The added half puts the one-pixel line on the centre of a pixel row, so antialiasing does
    // not spread it over two rows at a scale of 1.
    const double guideY = std::round(yOf(warmPercent / 100, size.height())) + 0.5;
    painter->drawLine(QPointF(0, guideY), QPointF(size.width(), guideY));

    // The guide is already drawn, so a chart without samples still shows it.
    if (!m_state || m_state->memoryHistory().isEmpty())
        return;
    const MemoryHistory& history = m_state->memoryHistory();

    // Where the program was not running: a faint band between dashed edges, at least a few
    // pixels wide so that a quick restart still shows.
    for (const auto& [start, end] : gapSpans(history, size.width())) {
        const double middle = (start + end) / 2;
        // Widening around the middle keeps the band in place: a gap from 100 to 101 is drawn from
        // 98.5 to 102.5.
        const double half = std::max(2.0, (end - start) / 2);
        const QRectF band(QPointF(middle - half, 0), QPointF(middle + half, size.height()));
        QColor fill = m_guideColor;
        fill.setAlphaF(0.14f);
        painter->fillRect(band, fill);
        painter->setPen(guidePen);
        painter->drawLine(QPointF(band.left(), 0), QPointF(band.left(), size.height()));
        painter->drawLine(QPointF(band.right(), 0), QPointF(band.right(), size.height()));
    }

    // Cool colours below the guide and warm ones above it, like the bar.
    QLinearGradient ramGradient(0, size.height(), 0, 0);
    // The gradient runs from the bottom edge (0) to the top (1), so its positions equal RAM
    // fractions. Two stops 0.001 apart make the colours switch at the guide instead of blending
    // across it.
    const double warmAt = warmPercent / 100;
    ramGradient.setColorAt(0, m_coolColor);
    ramGradient.setColorAt(warmAt - 0.001, m_coolEndColor);
    ramGradient.setColorAt(warmAt, m_warmColor);
    ramGradient.setColorAt(1, m_warmEndColor);

    for (const QPolygonF& line : ramLines(history, size)) {
        QPainterPath area;
        area.moveTo(line.first().x(), size.height());
        for (const QPointF& point : line)
            area.lineTo(point);
        area.lineTo(line.last().x(), size.height());
        area.closeSubpath();
        painter->setPen(Qt::NoPen);
        painter->setOpacity(0.18);
        painter->fillPath(area, QBrush(ramGradient));
        // Opacity stays set on the painter, so without this the line, the swap and the marker
        // would be faint as well.
        painter->setOpacity(1);
        painter->setPen(QPen(QBrush(ramGradient), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // drawPolyline draws nothing for a single point, so a lone sample is painted as a dot.
        if (line.size() == 1)
            painter->drawPoint(line.first());
        else
            painter->drawPolyline(line);
    }

    painter->setPen(QPen(m_swapColor, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& line : swapLines(history, size, m_swapScaleGB)) {
        if (line.size() == 1)
            painter->drawPoint(line.first());
        else
            painter->drawPolyline(line);
    }

    if (m_hoverIndex >= 0) {
        QColor marker = m_guideColor;
        marker.setAlphaF(0.6f);
        painter->setPen(QPen(marker, 1));
        painter->drawLine(QPointF(m_hoverX, 0), QPointF(m_hoverX, size.height()));
    }
}

void MemoryHistoryChart::hoverEnterEvent(QHoverEvent* event)
{
    hoverMoveEvent(event);
}

void MemoryHistoryChart::hoverMoveEvent(QHoverEvent* event)
{
    if (!m_state)
        return;
    const MemoryHistory& history = m_state->memoryHistory();
    // The raw pointer position is kept apart from m_hoverX, which snaps to a sample; repaintIfSeen
    // needs it to find the nearest sample again once the samples have moved.
    m_pointerX = event->position().x();
    const int index = sampleAt(history, width(), m_pointerX);
    setHover(index, index < 0 ? 0 : xOf(history, std::size_t(index), width()));
}

void MemoryHistoryChart::hoverLeaveEvent(QHoverEvent*)
{
    setHover(-1, 0);
}

void MemoryHistoryChart::itemChange(ItemChange change, const ItemChangeData& value)
{
    // Samples kept arriving while it was hidden: show them as soon as it can be seen.
    if (change == ItemVisibleHasChanged && value.boolValue)
        update();
    // An item's own visible flag does not follow its window being hidden, and repaintIfSeen skips
    // hidden windows, so showing the window again needs its own repaint.
    if (change == ItemSceneChange && value.window)
        connect(value.window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                update();
        });
    QQuickPaintedItem::itemChange(change, value);
}

void MemoryHistoryChart::repaintIfSeen()
{
    if (isVisible() && window() && window()->isVisible()) {
        if (m_hoverIndex >= 0) { // the samples moved on under the pointer
            const MemoryHistory& history = m_state->memoryHistory();
            const int index = sampleAt(history, width(), m_pointerX);
            setHover(index, index < 0 ? 0 : xOf(history, std::size_t(index), width()));
        }
        update();
    }
}

void MemoryHistoryChart::setHover(int index, double x)
{
    const QString text = index >= 0 && m_state
                             ? describe(m_state->memoryHistory(), index, m_state->language())
                             : QString();
    // The text is compared too, because the age can change while index and x stay. Adding 1 keeps
    // the relative comparison usable around x = 0, the value set when the pointer leaves.
    if (index == m_hoverIndex && qFuzzyCompare(x + 1, m_hoverX + 1) && text == m_hoverText)
        return;
    m_hoverIndex = index;
    m_hoverX = x;
    m_hoverText = text;
    Q_EMIT hoverChanged();
    update();
}
