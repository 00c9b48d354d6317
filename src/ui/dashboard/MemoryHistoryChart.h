#pragma once

#include "AppLanguage.h"
#include "AppState.h"
#include "MemoryHistory.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QPolygonF>
#include <QQuickPaintedItem>
#include <QString>

// The small chart under the RAM bar: RAM percent over the last 15 minutes in the bar's
// colours, swap in use as a thin line, a faint guide at 85 %, and a faint band where the
// program was not running. It repaints only while it can be
// seen, and tells the value and its age under the pointer.
class MemoryHistoryChart : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(AppState* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(double swapScaleGB READ swapScaleGB WRITE setSwapScaleGB NOTIFY appearanceChanged)
    Q_PROPERTY(QColor coolColor MEMBER m_coolColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor coolEndColor MEMBER m_coolEndColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warmColor MEMBER m_warmColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warmEndColor MEMBER m_warmEndColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor swapColor MEMBER m_swapColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor guideColor MEMBER m_guideColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool hovering READ hovering NOTIFY hoverChanged)
    Q_PROPERTY(double hoverX READ hoverX NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverText READ hoverText NOTIFY hoverChanged)

public:
    static constexpr double warmPercent = 85;
    static constexpr qint64 spanMs = 15 * 60 * 1000;

    explicit MemoryHistoryChart(QQuickItem* parent = nullptr);

    [[nodiscard]] AppState* store() const { return m_state; }
    void setStore(AppState* store);
    [[nodiscard]] double swapScaleGB() const { return m_swapScaleGB; }
    void setSwapScaleGB(double gb);
    [[nodiscard]] bool hovering() const { return m_hoverIndex >= 0; }
    [[nodiscard]] double hoverX() const { return m_hoverX; }
    [[nodiscard]] QString hoverText() const { return m_hoverText; }

    // Where the samples go in a chart of `size`: the newest at the right edge, 15 minutes
    // across, 0 % at the bottom and 100 % at the top. A gap ends one line and starts the next.
    [[nodiscard]] static QList<QPolygonF> ramLines(const MemoryHistory& history, QSizeF size);
    // Swap in use against `scaleGB` (the full height).
    [[nodiscard]] static QList<QPolygonF> swapLines(const MemoryHistory& history, QSizeF size,
                                                    double scaleGB);
    // Where the program was not running (between a sample and the next one marked as following
    // a gap): the left and right x of each such stretch still on the chart.
    [[nodiscard]] static QList<QPair<double, double>> gapSpans(const MemoryHistory& history,
                                                               double width);
    // The sample nearest to x, or -1 when there is none.
    [[nodiscard]] static int sampleAt(const MemoryHistory& history, double width, double x);
    // "RAM 72% · swap 1.25 GB · 3 min 4 s ago", in the given language.
    [[nodiscard]] static QString describe(const MemoryHistory& history, int index,
                                          AppLanguage lang);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void storeChanged();
    void appearanceChanged();
    void hoverChanged();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void repaintIfSeen();
    void setHover(int index, double x);

    QPointer<AppState> m_state;
    double m_swapScaleGB = 1;
    QColor m_coolColor{0x64, 0xd2, 0xff};
    QColor m_coolEndColor{0x0a, 0x84, 0xff};
    QColor m_warmColor{0xff, 0x9f, 0x0a};
    QColor m_warmEndColor{0xff, 0x45, 0x3a};
    QColor m_swapColor{0xff, 0x9f, 0x0a};
    QColor m_guideColor{0x80, 0x80, 0x80};
    int m_hoverIndex = -1;
    double m_hoverX = 0;
    double m_pointerX = 0;
    QString m_hoverText;
};
