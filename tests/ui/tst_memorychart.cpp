#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"
#include "MemoryHistoryChart.h"
#include "QuickItems.h"

#include <QDBusConnection>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr qint64 tick = 4000;
const QSizeF chartSize(300, 100);

// A history of `count` samples 4 s apart; the ones listed in `gaps` failed.
MemoryHistory historyOf(int count, double ram, double swap, QList<int> gaps = {})
{
    MemoryHistory history;
    for (int i = 0; i < count; ++i) {
        if (gaps.contains(i))
            history.append(std::nullopt, std::nullopt, i * tick);
        else
            history.append(ram, swap, i * tick);
    }
    return history;
}

using QuickItems::find;

} // namespace

class TestMemoryChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The newest sample sits at the right edge, 15 minutes span the width, the percentage runs
    // from the bottom (0 %) to the top (100 %).
    void placesTheSamples()
    {
        const MemoryHistory history = historyOf(3, 50, 0);
        const QList<QPolygonF> lines = MemoryHistoryChart::ramLines(history, chartSize);
        QCOMPARE(lines.size(), 1);
        const double step = chartSize.width() * double(tick) / double(MemoryHistoryChart::spanMs);
        QCOMPARE(lines[0], QPolygonF({QPointF(300 - 2 * step, 50), QPointF(300 - step, 50),
                                      QPointF(300, 50)}));

        // Full and empty, and figures beyond the scale kept inside the chart.
        MemoryHistory extremes;
        extremes.append(100, 0, 0);
        extremes.append(0, 0, tick);
        extremes.append(130, 0, 2 * tick);
        const QPolygonF line = MemoryHistoryChart::ramLines(extremes, chartSize).constFirst();
        QCOMPARE(line[0].y(), 0.0);
        QCOMPARE(line[1].y(), 100.0);
        QCOMPARE(line[2].y(), 0.0);
    }

    // A failed reading ends one line and starts the next: nothing is drawn at zero for it.
    void gapsSplitTheLines_data()
    {
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<QList<int>>("lengths");
        QTest::newRow("none") << QList<int>{} << QList<int>{6};
        QTest::newRow("middle") << QList<int>{2} << QList<int>{2, 3};
        QTest::newRow("two in a row") << QList<int>{2, 3} << QList<int>{2, 2};
        QTest::newRow("first and last") << QList<int>{0, 5} << QList<int>{4};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{};
    }
    void gapsSplitTheLines()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(QList<int>, lengths);
        const MemoryHistory history = historyOf(6, 40, 1, gaps);
        for (const QList<QPolygonF>& lines :
             {MemoryHistoryChart::ramLines(history, chartSize),
              MemoryHistoryChart::swapLines(history, chartSize, 4)}) {
            QList<int> found;
            for (const QPolygonF& line : lines) {
                found << int(line.size());
                for (const QPointF& point : line)
                    QVERIFY2(point.y() < chartSize.height(), "a gap was drawn as zero");
            }
            QCOMPARE(found, lengths);
        }
    }

    // Samples of an earlier run are put back in front after a restart: the lines stop where
    // the program quit and start again where it came back, and the time between is marked
    // as one span from the last old sample to the first new one.
    void restartGapIsMarked()
    {
        MemoryHistory history;
        history.append(50, 1, 600'000); // the new run's first sample: the right edge
        std::vector<MemoryHistory::Sample> earlier;
        for (int i = 0; i < 5; ++i) // quit 3 minutes before it
            earlier.push_back({40.0, 0.5, 420'000 - qint64(4 - i) * tick, false});
        history.prepend(earlier);
        history.append(52, 1, 600'000 + tick);

        for (const QList<QPolygonF>& lines :
             {MemoryHistoryChart::ramLines(history, chartSize),
              MemoryHistoryChart::swapLines(history, chartSize, 4)}) {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0].size(), 5);
            QCOMPARE(lines[1].size(), 2);
        }
        const double pxPerMs = chartSize.width() / double(MemoryHistoryChart::spanMs);
        const QList<QPair<double, double>> spans =
            MemoryHistoryChart::gapSpans(history, chartSize.width());
        QCOMPARE(spans.size(), 1);
        QCOMPARE(spans[0].first, chartSize.width() - (600'000 + tick - 420'000) * pxPerMs);
        QCOMPARE(spans[0].second, chartSize.width() - tick * pxPerMs);
        QVERIFY(MemoryHistoryChart::gapSpans(historyOf(10, 40, 0, {3}), 300).isEmpty());
    }

    // Swap is drawn against its scale; a scale of zero or less is taken as 1 GB.
    void swapAgainstItsScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("y");
        QTest::newRow("half of 4 GB") << 4.0 << 50.0;
        QTest::newRow("all of 2 GB") << 2.0 << 0.0;
        QTest::newRow("zero scale") << 0.0 << 0.0;
        QTest::newRow("negative scale") << -3.0 << 0.0;
    }
    void swapAgainstItsScale()
    {
        QFETCH(double, scale);
        QFETCH(double, y);
        const QList<QPolygonF> lines =
            MemoryHistoryChart::swapLines(historyOf(2, 40, 2), chartSize, scale);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].last().y(), y);
    }

    // A full ring of 15 minutes fills the width; the oldest sample is at the left edge.
    void fullRingSpansTheWidth()
    {
        const MemoryHistory history = historyOf(int(MemoryHistory::capacity) + 40, 60, 0);
        const QPolygonF line = MemoryHistoryChart::ramLines(history, chartSize).constFirst();
        QCOMPARE(line.size(), qsizetype(MemoryHistory::capacity));
        QVERIFY(line.first().x() >= 0);
        QVERIFY(line.first().x() < 2);
        QCOMPARE(line.last().x(), chartSize.width());
    }

    void pointerFindsTheNearestSample()
    {
        const MemoryHistory history = historyOf(10, 40, 0);
        QCOMPARE(MemoryHistoryChart::sampleAt(history, 300, 300), 9);
        QCOMPARE(MemoryHistoryChart::sampleAt(history, 300, 298.6), 8); // 1.33 px per tick
        QCOMPARE(MemoryHistoryChart::sampleAt(history, 300, 0), 0);
        QCOMPARE(MemoryHistoryChart::sampleAt(MemoryHistory{}, 300, 100), -1);
    }

    void describesASample_data()
    {
        QTest::addColumn<AppLanguage>("lang");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << AppLanguage::en << 19 << "RAM 72% · swap 1.25 GB · now";
        QTest::newRow("seconds") << AppLanguage::en << 10 << "RAM 72% · swap 1.25 GB · 36 s ago";
        QTest::newRow("minutes") << AppLanguage::pl << 0
                                 << "RAM 72% · swap 1.25 GB · 1 min 16 s temu";
        QTest::newRow("gap") << AppLanguage::en << 5 << "no reading · 56 s ago";
        QTest::newRow("gap pl") << AppLanguage::pl << 5 << "brak odczytu · 56 s temu";
        QTest::newRow("outside") << AppLanguage::en << 20 << "";
    }
    void describesASample()
    {
        QFETCH(AppLanguage, lang);
        QFETCH(int, index);
        QFETCH(QString, text);
        const MemoryHistory history = historyOf(20, 72, 1.25, {5});
        QCOMPARE(MemoryHistoryChart::describe(history, index, lang), text);
    }

    // In the panel: the chart sits under the RAM bar, reads the store's history, and tells the
    // sample under the pointer.
    void panelShowsTheStoresHistory()
    {
        FixtureSystem system(30, 0.5, 16);
        qint64 clock = 0;
        CoffeeManager coffee(CoffeeManager::Environment{QDBusConnection::sessionBus(),
                                                        QStringLiteral("/nonexistent"),
                                                        std::chrono::milliseconds(1000)});
        AppState::Environment environment{system.root(), &coffee};
        environment.clockMs = [&clock] { return clock; };
        environment.remoteTimer = false;
        AppState state(environment);
        for (int percent = 31; percent <= 90; ++percent) {
            system.setMemory(percent, 0.5, 16);
            clock += tick;
            state.refreshLocal();
        }

        const std::unique_ptr<PanelViews> panel = panelViewsFor(state, coffee);
        panel->showPanelAt(QPoint(200, 0));
        QQuickWindow* window = quickWindow(panel->panelWindow());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The chart is the module's own type: it is read through its properties.
        QQuickItem* chart = find(window->contentItem(), QStringLiteral("memoryHistoryChart"));
        QVERIFY(chart);
        QCOMPARE(chart->property("store").value<QObject*>(), &state);
        QQuickItem* bar = find(window->contentItem(), QStringLiteral("ramBar"));
        QVERIFY(bar);
        const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        const QRectF chartRect =
            chart->mapRectToScene(QRectF(0, 0, chart->width(), chart->height()));
        QVERIFY(chartRect.top() >= barRect.bottom());
        QVERIFY(chartRect.height() > 10);
        QCOMPARE(chartRect.width(), barRect.width());

        // The pointer names the sample under it: the samples climb 1 % per tick from 30 %.
        const QPointF local(chart->width() * 0.9, chart->height() / 2);
        QTest::mouseMove(window, chart->mapToScene(local).toPoint() - QPoint(3, 0));
        QTest::mouseMove(window, chart->mapToScene(local).toPoint());
        QTRY_VERIFY(chart->property("hovering").toBool());
        const qreal pointerX = chart->mapFromScene(chart->mapToScene(local).toPoint()).x();
        const int index =
            MemoryHistoryChart::sampleAt(state.memoryHistory(), chart->width(), pointerX);
        QVERIFY(index > 0 && index < 60);
        QQuickItem* label = find(window->contentItem(), QStringLiteral("memoryHistoryHover"));
        QVERIFY(label);
        const int age = (60 - index) * 4;
        const QString ago = age < 60
                                ? QStringLiteral("%1 s ago").arg(age)
                                : QStringLiteral("%1 min %2 s ago").arg(age / 60).arg(age % 60);
        QTRY_COMPARE(label->property("text").toString(),
                     QStringLiteral("RAM %1% · swap 0.50 GB · ").arg(30 + index) + ago);
        QVERIFY(label->isVisible());
        QVERIFY(std::abs(chart->property("hoverX").toDouble() - pointerX) < 1);

        // The samples move on under a resting pointer: it names the next one then.
        clock += tick;
        state.refreshLocal();
        QTRY_VERIFY(label->property("text").toString().startsWith(
            QStringLiteral("RAM %1% ").arg(31 + index)));
        panel->hidePanel();
    }
};

QTEST_MAIN(TestMemoryChart)
#include "tst_memorychart.moc"
