#include "AppState.h"
#include "CoffeeManager.h"
#include "DashboardWindow.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"
#include "TestDesktopServices.h"
#include "TestHttpServer.h"
#include "UiFormat.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// The panel over a real store fed by a fixture system tree.
struct Panel {
    FixtureSystem system;
    // The private bus stands in for the system bus: the machine's own logind is never asked.
    CoffeeManager coffee{{QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"), 1000ms,
                          2000ms,
                          QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("system-stand-in"))}};
    AppState state;
    std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);

    explicit Panel(const QUrl& modelServer = QUrl(QStringLiteral("http://127.0.0.1:11434")))
        : state({system.root(), &coffee, modelServer})
    {
        views->showPanelAt(QPoint(500, 0));
        if (window())
            QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    QQuickWindow* window() const { return quickWindow(views->panelWindow()); }

    // Objects by objectName, through both the object tree and the visual tree (delegates
    // and pop-up contents have only a visual parent).
    static QObject* search(QObject* from, const QString& name)
    {
        if (from->objectName() == name)
            return from;
        for (QObject* child : from->children()) {
            if (QObject* found = search(child, name))
                return found;
        }
        if (auto* item = qobject_cast<QQuickItem*>(from)) {
            for (QQuickItem* child : item->childItems()) {
                if (child->parent() != from) {
                    if (QObject* found = search(child, name))
                        return found;
                }
            }
        }
        return nullptr;
    }
    QObject* object(const QString& name) const
    {
        if (!window())
            return nullptr;
        QObject* found = search(window()->contentItem(), name);
        return found ? found : search(window(), name);
    }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(object(name)); }
    QVariant value(const QString& name, const char* property) const
    {
        QObject* target = object(name);
        return target ? target->property(property) : QVariant();
    }
    QColor theme(const QString& colour) const
    {
        QQmlExpression expression(qmlContext(window()), window(),
                                  QStringLiteral("Theme.") + colour);
        return expression.evaluate().value<QColor>();
    }
    QPoint centre(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const QString& name) const
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre(target));
    }
    // A new sample, laid out as the next frame would show it.
    void refresh()
    {
        state.refreshLocal();
        settle();
    }
    void settle() const { QTest::qWait(20); }
};

// Sleeping children listed as heavy processes (they end with the test).
void addChildren(Panel& panel, int count)
{
    static std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<QProcess>();
        child->start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child->waitForStarted());
        panel.system.addProcess(child->processId(), 2000 - 300 * i,
                                QStringLiteral("/usr/bin/sleep"));
        children.push_back(std::move(child));
    }
    panel.refresh();
}

// The process rows' pids, top to bottom as drawn.
QList<qint64> rowOrder(const Panel& panel)
{
    QList<QQuickItem*> rows;
    if (QQuickItem* column = panel.item(QStringLiteral("processRows"))) {
        for (QQuickItem* child : column->childItems()) {
            if (child->objectName().startsWith(QLatin1String("processRow_")) && child->isVisible())
                rows.append(child);
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    QList<qint64> pids;
    for (QQuickItem* row : rows)
        pids.append(row->objectName().section(u'_', 1).toLongLong());
    return pids;
}

// What a screen reader is told about an item (its Accessible attached properties).
QString accessibleName(QQuickItem* item)
{
    return item ? QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item))
                      .read()
                      .toString()
                : QString();
}

// The item with the keyboard focus and its objectName.
QString focusName(const Panel& panel)
{
    QQuickItem* focused = panel.window()->activeFocusItem();
    return focused ? focused->objectName() : QString();
}

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(AppState::settingsPath());
    }

    void bannerOnlyWithAMessageRightUnderTheHeader()
    {
        Panel panel;
        QVERIFY(panel.window());
        QQuickItem* header = panel.item(QStringLiteral("header"));
        QQuickItem* banner = panel.item(QStringLiteral("statusBanner"));
        QQuickItem* memory = panel.item(QStringLiteral("memoryCard"));
        QVERIFY(header && banner && memory);
        QVERIFY(!banner->isVisible());
        QCOMPARE(memory->y(), header->y() + header->height() + 12);

        panel.state.killHog(999999, QStringLiteral("ghost"), false);
        QTRY_VERIFY(banner->isVisible());
        panel.settle();
        QCOMPARE(banner->y(), header->y() + header->height() + 12);
        QCOMPARE(memory->y(), banner->y() + banner->height() + 12);
        QCOMPARE(panel.value(QStringLiteral("statusText"), "text").toString(),
                 QStringLiteral("Permission denied for PID 999999"));
    }

    void barWidth_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("width");
        QTest::newRow("-5") << -5.0 << 0.0;
        QTest::newRow("85") << 85.0 << 255.0;
        QTest::newRow("85.01") << 85.01 << 255.03;
        QTest::newRow("130") << 130.0 << 300.0;
        QTest::newRow("nan") << qQNaN() << 0.0;
    }
    void barWidth()
    {
        QFETCH(double, percent);
        QFETCH(double, width);
        QVERIFY(qAbs(UiFormat::barWidth(300, percent) - width) < 1e-9);
    }

    // The live bar: cool at 85 % exactly, warm just above.
    void barTemperatureAtTheThreshold()
    {
        Panel panel;
        QQuickItem* bar = panel.item(QStringLiteral("ramBar"));
        QVERIFY(bar);
        panel.system.setMemoryKb(4000000, 600000, 0); // 85.0 %
        panel.refresh();
        QCOMPARE(panel.state.stats().ramPercent, 85.0);
        QCOMPARE(panel.value(QStringLiteral("ramBarFill"), "warm").toBool(), false);
        QCOMPARE(panel.value(QStringLiteral("ramBarFill"), "width").toDouble(),
                 bar->width() * 0.85);

        auto stops = [&] {
            // The colours the bar is painted with, not the expression that chose them.
            QQuickItem* fill = panel.item(QStringLiteral("ramBarFill"));
            QQmlExpression expression(qmlContext(fill), fill,
                                      QStringLiteral("[gradient.stops[0].color, "
                                                     "gradient.stops[1].color]"));
            const QVariantList colours = expression.evaluate().toList();
            return std::pair(colours.value(0).value<QColor>(), colours.value(1).value<QColor>());
        };
        QCOMPARE(stops(), std::pair(panel.theme(QStringLiteral("cyan")),
                                    panel.theme(QStringLiteral("blue"))));

        panel.system.setMemoryKb(4000000, 599600, 0); // 85.01 %
        panel.refresh();
        QCOMPARE(panel.value(QStringLiteral("ramBarFill"), "warm").toBool(), true);
        QCOMPARE(stops(), std::pair(panel.theme(QStringLiteral("orange")),
                                    panel.theme(QStringLiteral("red"))));
    }

    // With ten or more gigabytes in use the caption is cut short; it never runs under the
    // figures.
    void ramCaptionGivesWayToTheFigures_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("en") << AppLanguage::en;
        QTest::newRow("pl") << AppLanguage::pl;
    }
    void ramCaptionGivesWayToTheFigures()
    {
        QFETCH(AppLanguage, language);
        Panel panel;
        panel.state.setLanguage(language);
        // The choice is stored: the next tests start in English again, whatever happens here.
        const auto english = qScopeGuard([&] { panel.state.setLanguage(AppLanguage::en); });
        panel.system.setMemory(97.6, 0, 1024); // "999.42 / 1024 GB (97%)"
        panel.refresh();
        QQuickItem* caption = panel.item(QStringLiteral("unifiedMemoryLabel"));
        QQuickItem* figures = panel.item(QStringLiteral("ramFigures"));
        QVERIFY(caption && figures);
        const double captionRight =
            caption
                ->mapToScene(QPointF(
                    std::min(caption->width(), caption->property("implicitWidth").toDouble()), 0))
                .x();
        QVERIFY2(captionRight <= figures->mapToScene(QPointF(0, 0)).x(),
                 qPrintable(QStringLiteral("caption ends at %1, figures start at %2")
                                .arg(captionRight)
                                .arg(figures->mapToScene(QPointF(0, 0)).x())));
        QVERIFY(!caption->property("truncated").toBool()); // the panel's width holds both

        // Where the width does not hold both, the caption is cut and the figures stay whole.
        QQuickItem* card = panel.item(QStringLiteral("memoryCard"));
        card->setWidth(200);
        panel.settle();
        QVERIFY(caption->property("truncated").toBool());
        QVERIFY(caption->mapToScene(QPointF(caption->width(), 0)).x() <=
                figures->mapToScene(QPointF(0, 0)).x());
        QCOMPARE(figures->mapToScene(QPointF(figures->width(), 0)).x(),
                 card->mapToScene(QPointF(card->width() - 10, 0)).x());
    }

    void swapTileThresholds_data()
    {
        QTest::addColumn<qint64>("swapKb");
        QTest::addColumn<QString>("iconColour");
        QTest::addColumn<QString>("valueColour");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.5") << qint64(512 * 1024) << "secondary"
                             << "primary"
                             << "0.50 GB";
        QTest::newRow("1.0") << qint64(1024 * 1024) << "orange"
                             << "primary"
                             << "1.00 GB";
        QTest::newRow("1.01") << qint64(1059062) << "orange"
                              << "red"
                              << "1.01 GB";
    }
    void swapTileThresholds()
    {
        QFETCH(qint64, swapKb);
        QFETCH(QString, iconColour);
        QFETCH(QString, valueColour);
        Panel panel;
        panel.system.setMemoryKb(16777216, 8388608, swapKb);
        panel.refresh();
        QCOMPARE(panel.value(QStringLiteral("swapIcon"), "tint").value<QColor>(),
                 panel.theme(iconColour));
        QCOMPARE(panel.value(QStringLiteral("swapValue"), "color").value<QColor>(),
                 panel.theme(valueColour));
        QTEST(panel.value(QStringLiteral("swapValue"), "text").toString(), "text");
    }

    void badgeHoverAndTap()
    {
        Panel panel;
        panel.system.setMemoryKb(16777216, 16777216 / 4, 1310720); // 75 %, 1.25 GB swap
        panel.refresh();
        QQuickItem* badge = panel.item(QStringLiteral("verdictBadge"));
        QVERIFY(badge);
        const QPoint inside = panel.centre(badge);
        const QPoint outside(5, panel.window()->height() - 5);

        QTest::mouseMove(panel.window(), outside);
        QVERIFY(!panel.item(QStringLiteral("verdictPopover"))); // made while it is shown
        QTest::mouseMove(panel.window(), inside);
        QTRY_VERIFY(panel.state.showReactorPopover());
        QTRY_VERIFY(panel.value(QStringLiteral("verdictPopover"), "visible").toBool());
        QCOMPARE(panel.value(QStringLiteral("adviceFigures"), "text").toString(),
                 QString::fromUtf8("RAM: 75%  •  Swap: 1.25 GB"));

        QTest::mouseClick(panel.window(), Qt::LeftButton, {},
                          inside); // a tap while hovering closes it
        QTRY_VERIFY(!panel.state.showReactorPopover());
        QTest::mouseClick(panel.window(), Qt::LeftButton, {}, inside);
        QTRY_VERIFY(panel.state.showReactorPopover());
        QTest::mouseMove(panel.window(), outside); // leaving closes it again
        QTRY_VERIFY(!panel.state.showReactorPopover());
        QTRY_VERIFY(!panel.item(QStringLiteral("verdictPopover")));
    }

    // The list is scanned while the panel is open and at the moment it opens, not while it
    // is closed (whichever way it was closed).
    void processListIsScannedOnlyWhileOpen()
    {
        Panel panel;
        panel.system.addProcess(4100001, 900, QStringLiteral("/usr/bin/first"));
        panel.refresh();
        QTRY_VERIFY(panel.item(QStringLiteral("processRow_4100001")));

        QTest::keyClick(panel.window(), Qt::Key_Escape);
        QTRY_VERIFY(!panel.window()->isVisible());
        panel.system.addProcess(4100002, 1200, QStringLiteral("/usr/bin/second"));
        panel.state.refreshLocal();
        QCOMPARE(panel.state.hogs().size(), 1);

        panel.views->showPanelAt(QPoint(500, 0));
        QCOMPARE(panel.state.hogs().size(), 2); // before the first frame
        QTRY_VERIFY(panel.item(QStringLiteral("processRow_4100002")));
        panel.views->hidePanel();
        QVERIFY(!panel.state.hogsWatched());
    }

    // The rows are laid out before the panel is mapped: it is mapped once, at the height it
    // keeps (one that grew after mapping would be mapped again, and flicker).
    void firstOpeningIsMappedAtTheFullHeight()
    {
        FixtureSystem system;
        for (int i = 0; i < 5; ++i)
            system.addProcess(4200001 + i, 1500 - 100 * i, QStringLiteral("/usr/bin/heavy"));
        CoffeeManager coffee{
            {QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"), 1000ms}};
        AppState state({system.root(), &coffee, QUrl(QStringLiteral("http://127.0.0.1:11434"))});
        const std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);

        views->showPanelAt(QPoint(500, 0));
        QQuickWindow* window = quickWindow(views->panelWindow());
        QVERIFY(window);
        const int mapped = window->height();
        QSignalSpy visibility(window, &QWindow::visibleChanged);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(300);
        QVERIFY(Panel::search(window->contentItem(), QStringLiteral("processRow_4200005")));
        QCOMPARE(window->height(), mapped);
        QCOMPARE(visibility.count(), 0);
    }

    void termAndKillEndRealProcesses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("TERM") << "termButton_";
        QTest::newRow("KILL") << "killButton_";
    }
    void termAndKillEndRealProcesses()
    {
        QFETCH(QString, button);
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();

        Panel panel;
        panel.system.addProcess(pid, 600, QStringLiteral("/usr/bin/sleep"));
        panel.refresh();
        QCOMPARE(panel.state.hogs().size(), 1);
        QTRY_VERIFY(panel.item(QStringLiteral("processRow_%1").arg(pid)));
        QCOMPARE(panel.value(QStringLiteral("noHogsText"), "visible").toBool(), false);

        panel.click(button + QString::number(pid));
        QTRY_COMPARE(child.state(), QProcess::NotRunning); // ended by the signal the row sent
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE(panel.value(QStringLiteral("statusText"), "text").toString(),
                     QStringLiteral("Terminated sleep (PID: %1)").arg(pid));
    }

    // A row's tooltip is drawn above the rows under it, so its advice can be read.
    void tooltipIsAboveTheRowsBelow()
    {
        Panel panel;
        addChildren(panel, 3);
        const auto pids = panel.state.hogs();
        QCOMPARE(pids.size(), 3);
        const qint32 first = pids.at(0).id;
        QQuickItem* icon = panel.item(QStringLiteral("processIcon_%1").arg(first));
        QVERIFY(icon);
        QTest::mouseMove(panel.window(), panel.centre(icon));
        QQuickItem* tooltip = panel.item(QStringLiteral("processTooltip_%1").arg(first));
        QVERIFY(tooltip);
        QTRY_VERIFY(tooltip->isVisible());
        panel.settle();

        QQuickItem* below = panel.item(QStringLiteral("processRow_%1").arg(pids.at(1).id));
        const QRectF tip =
            tooltip->mapRectToScene(QRectF(0, 0, tooltip->width(), tooltip->height()));
        const QRectF next = below->mapRectToScene(QRectF(0, 0, below->width(), below->height()));
        QVERIFY(tip.intersects(next)); // it does hang over the next row
        // The tooltip is opaque: where it covers the next row, that row must not show through,
        // so hiding the row changes none of those pixels.
        const QRect overlap = tip.intersected(next).toAlignedRect().adjusted(2, 2, -2, -2);
        QVERIFY(!overlap.isEmpty());
        const QImage shown = panel.window()->grabWindow().copy(overlap);
        below->setVisible(false);
        panel.settle();
        const QImage hidden = panel.window()->grabWindow().copy(overlap);
        below->setVisible(true);
        QCOMPARE(shown, hidden);
    }

    // While a relief action runs both buttons wait, the pressed one spins, and the panel
    // and its figures keep going.
    void reliefButtonsWaitWhileOneRuns()
    {
        TestHttpServer modelServer;
        modelServer.route("/api/ps", {200, R"({"models":[]})", 1500});
        Panel panel(modelServer.url());
        QQuickItem* flush = panel.item(QStringLiteral("flushButton"));
        QQuickItem* purge = panel.item(QStringLiteral("purgeButton"));
        QVERIFY(flush && purge);
        QVERIFY(flush->isEnabled() && purge->isEnabled());
        QVERIFY(!panel.value(QStringLiteral("purgeSpinner"), "visible").toBool());

        panel.click(QStringLiteral("purgeButton"));
        QVERIFY(panel.state.isPurgingModels());
        panel.settle();
        QVERIFY(!flush->isEnabled() && !purge->isEnabled());
        QVERIFY(panel.value(QStringLiteral("purgeSpinner"), "visible").toBool());
        QVERIFY(!panel.value(QStringLiteral("flushSpinner"), "visible").toBool());

        QSignalSpy refreshed(&panel.state, &AppState::statsChanged);
        panel.click(QStringLiteral("flushButton")); // held: no second action starts
        QVERIFY(!panel.state.isFlushingCache());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.state.isPurgingModels(), 20000);
        QVERIFY(refreshed.count() >= 1);
        panel.settle();
        QVERIFY(flush->isEnabled() && purge->isEnabled());
        QVERIFY(!panel.value(QStringLiteral("purgeSpinner"), "visible").toBool());
        QCOMPARE(modelServer.requests().size(), 1);
        QVERIFY(!panel.state.statusMessage().isEmpty());

        // (a fixture's flush may end within a frame: the views are checked at once)
        panel.click(QStringLiteral("flushButton"));
        QVERIFY(panel.state.isFlushingCache());
        QVERIFY(panel.value(QStringLiteral("flushSpinner"), "visible").toBool());
        QVERIFY(!purge->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.state.isFlushingCache(), 60000);
        panel.settle();
        QVERIFY(purge->isEnabled());
    }

    void emptyProcessList()
    {
        Panel panel;
        QVERIFY(panel.value(QStringLiteral("noHogsText"), "visible").toBool());
        QCOMPARE(panel.value(QStringLiteral("noHogsText"), "text").toString(),
                 QStringLiteral("No heavy processes found"));
    }

    void languageSwitchRewritesAtOnce()
    {
        Panel panel;
        panel.state.setLanguage(AppLanguage::en);
        const QStringList names{
            QStringLiteral("unifiedMemoryLabel"), QStringLiteral("swapCaption"),
            QStringLiteral("diskCaption"),        QStringLiteral("badgeLabel"),
            QStringLiteral("hogsHeading"),        QStringLiteral("actionsHeading")};
        QStringList english;
        for (const QString& name : names)
            english.append(panel.value(name, "text").toString());
        QCOMPARE(english.first(), QStringLiteral("MEMORY (RAM)"));

        panel.click(QStringLiteral("languageButton"));
        QCOMPARE(panel.state.language(), AppLanguage::pl);
        QCOMPARE(panel.value(QStringLiteral("unifiedMemoryLabel"), "text").toString(),
                 QStringLiteral("PAMIĘĆ (RAM)"));
        QCOMPARE(panel.value(QStringLiteral("actionsHeading"), "text").toString(),
                 QStringLiteral("PID / AKCJE"));
        QCOMPARE(panel.value(QStringLiteral("languageCode"), "text").toString(),
                 QStringLiteral("PL"));
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY2(panel.value(names[i], "text").toString() != english[i], qPrintable(names[i]));
        QCOMPARE(panel.item(QStringLiteral("compactToggle"))
                     ->findChild<QQuickItem*>(QStringLiteral("label"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Kompaktowy pasek"));
        panel.click(QStringLiteral("languageButton"));
        QCOMPARE(panel.state.language(), AppLanguage::en);
    }

    void compactToggleWritesTheStore()
    {
        Panel panel;
        panel.click(QStringLiteral("compactToggle"));
        QVERIFY(panel.state.isCompact());
        panel.click(QStringLiteral("compactToggle"));
        QVERIFY(!panel.state.isCompact());
    }

    void keepAwakeMenu()
    {
        TestServiceHost host(QStringLiteral("services"));
        QVERIFY(host.add(new TestScreenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver")));
        Panel panel;
        // The menu's entries are made at its first opening.
        QVERIFY(!panel.item(QStringLiteral("durationItem_30m")));
        panel.click(QStringLiteral("coffeeMenuButton"));
        QTRY_VERIFY(panel.value(QStringLiteral("coffeeMenu"), "visible").toBool());
        auto* turnOff = panel.item(QStringLiteral("turnOffItem"));
        QVERIFY(turnOff);
        QVERIFY(!turnOff->isVisible());
        QQuickItem* thirty = panel.item(QStringLiteral("durationItem_30m"));
        QVERIFY(thirty);
        panel.click(QStringLiteral("durationItem_30m"));
        QVERIFY(!panel.value(QStringLiteral("coffeeMenu"), "visible").toBool());
        QVERIFY(panel.coffee.isActive());
        QCOMPARE(panel.coffee.currentDuration(), CoffeeDuration::minutes30);
        QCOMPARE(panel.state.statusMessage(), QString()); // the menu reports nothing
        panel.click(QStringLiteral("coffeeMenuButton"));
        QTRY_VERIFY(turnOff->isVisible());
        QVERIFY(thirty->property("current").toBool()); // the check mark
        QVERIFY(!panel.item(QStringLiteral("durationItem_1h"))->property("current").toBool());
        QVERIFY(panel.value(QStringLiteral("coffeeBadge"), "visible").toBool());

        panel.settle();
        panel.click(QStringLiteral("turnOffItem"));
        QVERIFY(!panel.coffee.isActive());
        QTRY_VERIFY(!turnOff->isVisible());

        panel.click(QStringLiteral("coffeeBody")); // the body goes through the store and reports
        QVERIFY(panel.coffee.isActive());
        QCOMPARE(panel.coffee.currentDuration(), CoffeeDuration::indefinite);
        QCOMPARE(panel.state.statusMessage(), QStringLiteral("Coffee Mode Active (Display Awake)"));
    }

    // With no inhibitor on the desktop, a start from the menu is refused and the card says why
    // in the panel's language; once one is there, the next start holds it and the line goes.
    void refusedKeepAwakeSaysWhy()
    {
        Panel panel;
        panel.state.setLanguage(AppLanguage::en);
        const auto english = qScopeGuard([&] { panel.state.setLanguage(AppLanguage::en); });
        QVERIFY(!panel.value(QStringLiteral("coffeeRefusal"), "visible").toBool());
        const qreal idleHeight = panel.item(QStringLiteral("coffeeCard"))->height();
        panel.click(QStringLiteral("coffeeMenuButton"));
        QTRY_VERIFY(panel.value(QStringLiteral("coffeeMenu"), "visible").toBool());
        panel.click(QStringLiteral("durationItem_15m"));
        QVERIFY(!panel.coffee.isActive());
        QTRY_VERIFY(panel.value(QStringLiteral("coffeeRefusal"), "visible").toBool());
        QCOMPARE(panel.value(QStringLiteral("coffeeRefusal"), "text").toString(),
                 panel.coffee.refusalMessage(AppLanguage::en));
        QVERIFY(panel.value(QStringLiteral("coffeeRefusal"), "text")
                    .toString()
                    .startsWith(QStringLiteral("Keep-awake did not start: ")));
        // The card grows to hold the whole reason, on lines of its own.
        QTRY_VERIFY(panel.item(QStringLiteral("coffeeCard"))->height() > idleHeight + 20);
        panel.state.setLanguage(AppLanguage::pl);
        QTRY_VERIFY(panel.value(QStringLiteral("coffeeRefusal"), "text")
                        .toString()
                        .startsWith(QString::fromUtf8("Czuwanie nie zostało włączone: ")));

        TestServiceHost host(QStringLiteral("services"));
        QVERIFY(host.add(new TestPowerManagement, QStringLiteral("org.freedesktop.PowerManagement"),
                         QStringLiteral("/org/freedesktop/PowerManagement/Inhibit")));
        panel.click(QStringLiteral("coffeeBody"));
        QVERIFY(panel.coffee.isActive());
        QTRY_VERIFY(!panel.value(QStringLiteral("coffeeRefusal"), "visible").toBool());
        panel.coffee.stop();
    }

    // The notice shows the command on two lines, broken between words; its button copies the
    // command whole, as a terminal must get it.
    void noTrayNoticeCopiesTheWholeCommand()
    {
        Panel panel;
        QVERIFY(!panel.value(QStringLiteral("noTrayNotice"), "visible").toBool());
        panel.views->setPanelWindowed(true);
        panel.views->showPanelAt(QPoint());
        QTRY_VERIFY(panel.window() && panel.window()->isVisible());
        QTRY_VERIFY(panel.value(QStringLiteral("noTrayNotice"), "visible").toBool());
        QCOMPARE(panel.value(QStringLiteral("noTrayCommand"), "text").toString(),
                 QStringLiteral("gnome-extensions enable"));
        QGuiApplication::clipboard()->clear();
        QVERIFY(!panel.value(QStringLiteral("noTrayCopy"), "copied").toBool());
        panel.click(QStringLiteral("noTrayCopy"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     QStringLiteral("gnome-extensions enable ubuntu-appindicators@ubuntu.com"));
        QVERIFY(panel.value(QStringLiteral("noTrayCopy"), "copied").toBool());
        panel.views->setPanelWindowed(false);
    }

    void placementStaysOnScreen_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("topLeft");
        // The screen's free area is (0, 28, 1920, 1052).
        QTest::newRow("under the item") << QPoint(1000, 28) << 600 << QPoint(825, 28);
        QTest::newRow("right edge") << QPoint(1910, 28) << 600 << QPoint(1570, 28);
        QTest::newRow("left edge") << QPoint(5, 28) << 600 << QPoint(0, 28);
        QTest::newRow("bottom panel") << QPoint(1000, 1075) << 600 << QPoint(825, 475);
        QTest::newRow("point in the top bar") << QPoint(1000, 10) << 600 << QPoint(825, 28);
        QTest::newRow("point below the area") << QPoint(1000, 1095) << 600 << QPoint(825, 480);
        // Too tall for the area (a banner showing on a short screen): the edge at the bar
        // stays, the other one goes past the screen's edge.
        QTest::newRow("taller than the area") << QPoint(1000, 28) << 1120 << QPoint(825, 28);
        QTest::newRow("taller, bottom panel") << QPoint(1000, 1075) << 1120 << QPoint(825, -45);
    }
    void placementStaysOnScreen()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, height);
        QTEST(DashboardWindow::placement(pos, QSize(350, height), QRect(0, 28, 1920, 1052)),
              "topLeft");
    }

    // Losing the focus closes the panel, like a menu; a loss the window manager takes back at
    // once (mutter on X11 right after mapping) does not.
    void lastingFocusLossClosesThePanel()
    {
        Panel panel;
        QQuickWindow* window = panel.window();
        QVERIFY(window);
        QTRY_VERIFY(window->isActive());
        // Another window takes the focus for good.
        QWindow other;
        other.resize(50, 50);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_VERIFY(!window->isVisible());

        panel.views->showPanelAt(QPoint(500, 0));
        QTRY_VERIFY(window->isActive());
        QSignalSpy focus(window, &QWindow::activeChanged);
        other.requestActivate();
        window->requestActivate();
        QTRY_COMPARE(focus.count(), 2); // lost, then given back
        QVERIFY(window->isActive());
        QTest::qWait(int(3 * DashboardWindow::focusLossGrace.count()));
        QVERIFY(window->isVisible());
    }

    // A panel mapped again at a new height (its content grew while it was open) is still the
    // panel that had the focus: losing the focus afterwards closes it.
    void focusLossAfterGrowingClosesThePanel()
    {
        Panel panel;
        QQuickWindow* window = panel.window();
        QVERIFY(window);
        QTRY_VERIFY(window->isActive());
        const int before = window->height();
        for (int i = 0; i < 3; ++i)
            panel.system.addProcess(4100001 + i, 700 - 100 * i,
                                    QStringLiteral("/usr/bin/grown%1").arg(i));
        panel.refresh();
        QTRY_VERIFY(window->height() > before);
        QTRY_VERIFY(window->isVisible());
        QTest::qWait(int(2 * DashboardWindow::focusLossGrace.count()));
        QVERIFY(window->isVisible());

        QWindow other;
        other.resize(50, 50);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_VERIFY(!window->isVisible());
    }

    // While the pointer is over the list the rows keep their order and pids: a re-sorted list
    // only updates each row's figures, and the new order comes when the pointer leaves.
    void rowsHoldStillUnderThePointer()
    {
        Panel panel;
        const QList<qint64> pids{4000001, 4000002, 4000003};
        for (int i = 0; i < 3; ++i)
            panel.system.addProcess(pids[i], 900 - 200 * i,
                                    QStringLiteral("/usr/bin/app%1").arg(i));
        panel.refresh();
        QTRY_COMPARE(rowOrder(panel), pids);

        QQuickItem* middle = panel.item(QStringLiteral("processRow_4000002"));
        QVERIFY(middle);
        const QPointF placed = middle->mapToScene({});
        QTest::mouseMove(panel.window(), panel.centre(middle));
        panel.settle();
        // The heaviest becomes the lightest and a newcomer tops the list.
        panel.system.addProcess(4000001, 100, QStringLiteral("/usr/bin/app0"));
        panel.system.addProcess(4000002, 1300, QStringLiteral("/usr/bin/app1"));
        panel.system.addProcess(4000009, 2000, QStringLiteral("/usr/bin/newcomer"));
        panel.refresh();
        QCOMPARE(panel.state.hogs().constFirst().id, 4000009);
        QCOMPARE(rowOrder(panel), pids);
        QCOMPARE(panel.value(QStringLiteral("processMem_4000002"), "text").toString(),
                 QStringLiteral("1.27 GB"));
        QCOMPARE(panel.value(QStringLiteral("processMem_4000001"), "text").toString(),
                 QStringLiteral("100 MB"));
        // The row under the pointer is the one that was read there.
        QCOMPARE(panel.item(QStringLiteral("processRow_4000002")), middle);
        QCOMPARE(middle->mapToScene({}), placed);

        // Away from the list, the store's order applies.
        QTest::mouseMove(panel.window(), panel.centre(panel.item(QStringLiteral("header"))));
        QTRY_COMPARE(rowOrder(panel), (QList<qint64>{4000009, 4000002, 4000003, 4000001}));
    }

    // A row with the keyboard focus holds the list still as the pointer does.
    void rowsHoldStillWhileARowHasTheFocus()
    {
        Panel panel;
        const QList<qint64> pids{4000011, 4000012};
        panel.system.addProcess(pids[0], 900, QStringLiteral("/usr/bin/one"));
        panel.system.addProcess(pids[1], 700, QStringLiteral("/usr/bin/two"));
        panel.refresh();
        QTRY_COMPARE(rowOrder(panel), pids);
        QTest::mouseMove(panel.window(), QPoint(1, 1));
        panel.item(QStringLiteral("killButton_4000012"))->forceActiveFocus(Qt::TabFocusReason);
        panel.system.addProcess(pids[1], 1200, QStringLiteral("/usr/bin/two"));
        panel.refresh();
        QCOMPARE(rowOrder(panel), pids);
        panel.item(QStringLiteral("languageButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(rowOrder(panel), (QList<qint64>{4000012, 4000011}));
    }

    // Ending the desktop shell takes a second, explicit yes naming the consequence; Escape and
    // Cancel leave the process alone, the yes ends the process that was listed.
    void sessionProcessAsksFirst()
    {
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        Panel panel;
        panel.system.addProcess(pid, 800, QStringLiteral("/usr/bin/gnome-shell"));
        panel.refresh();
        QTRY_VERIFY(panel.item(QStringLiteral("killButton_%1").arg(pid)));

        panel.click(QStringLiteral("killButton_%1").arg(pid));
        QTRY_VERIFY(panel.item(QStringLiteral("killConfirmation")));
        QCOMPARE(panel.value(QStringLiteral("killQuestion"), "text").toString(),
                 QStringLiteral("Ending gnome-shell ends your desktop session. KILL anyway?"));
        QVERIFY(!child.waitForFinished(200));
        // "Cancel" holds the focus, so Enter never ends the session by accident.
        QCOMPARE(focusName(panel), QStringLiteral("cancelKillButton"));
        QTest::keyClick(panel.window(), Qt::Key_Return);
        QTRY_VERIFY(!panel.item(QStringLiteral("killConfirmation")));
        QVERIFY(!child.waitForFinished(200));
        QCOMPARE(focusName(panel), QStringLiteral("killButton_%1").arg(pid));

        QTest::keyClick(panel.window(), Qt::Key_Space); // asks again, from the keyboard
        QTRY_VERIFY(panel.item(QStringLiteral("killConfirmation")));
        QTest::keyClick(panel.window(), Qt::Key_Escape); // closes the question, not the panel
        QTRY_VERIFY(!panel.item(QStringLiteral("killConfirmation")));
        QVERIFY(panel.window()->isVisible());
        QVERIFY(!child.waitForFinished(200));

        panel.click(QStringLiteral("termButton_%1").arg(pid));
        QTRY_VERIFY(panel.item(QStringLiteral("confirmKillButton")));
        QCOMPARE(panel.value(QStringLiteral("killQuestion"), "text").toString(),
                 QStringLiteral("Ending gnome-shell ends your desktop session. TERM anyway?"));
        panel.click(QStringLiteral("confirmKillButton"));
        QTRY_COMPARE(child.state(), QProcess::NotRunning);
        QCOMPARE(child.exitCode(), SIGTERM);
    }

    // Tab and Shift+Tab walk every control of the panel in reading order, each with its ring.
    void tabWalksThePanelInReadingOrder()
    {
        Panel panel;
        panel.system.addProcess(4000021, 900, QStringLiteral("/usr/bin/firefox"));
        panel.system.addProcess(4000022, 700, QStringLiteral("/usr/bin/editor"));
        panel.refresh();
        QTRY_VERIFY(panel.item(QStringLiteral("termButton_4000022")));
        QStringList order;
        for (const char* name :
             {"verdictBadge", "refreshButton", "quitButton", "termButton_4000021",
              "killButton_4000021", "termButton_4000022", "killButton_4000022", "flushButton",
              "purgeButton", "coffeeBody", "coffeeMenuButton", "configureButton", "addServerButton",
              "compactToggle", "launchToggle", "alertSettingsButton", "languageButton"})
            order.append(QString::fromLatin1(name));
        panel.window()->requestActivate();
        for (const QString& name : order) {
            QTest::keyClick(panel.window(), Qt::Key_Tab);
            QCOMPARE(focusName(panel), name);
            QQuickItem* focused = panel.window()->activeFocusItem();
            const QList<QObject*> rings =
                focused->findChildren<QObject*>(QStringLiteral("focusRing"));
            bool ringShown = false;
            for (QObject* ring : rings)
                ringShown = ringShown || ring->property("visible").toBool();
            QVERIFY2(ringShown, qPrintable(name));
            QVERIFY2(!accessibleName(focused).isEmpty(), qPrintable(name));
        }
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(panel.window(), Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(focusName(panel), order[i]);
        }
    }

    // Enter and Space press what has the focus; arrows move in the process list and in the
    // duration menu; Escape closes the open pop-over first, then the panel.
    void keyboardActsAndMoves()
    {
        TestServiceHost host(QStringLiteral("services"));
        QVERIFY(host.add(new TestScreenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver")));
        Panel panel;
        panel.system.addProcess(4000031, 900, QStringLiteral("/usr/bin/firefox"));
        panel.system.addProcess(4000032, 700, QStringLiteral("/usr/bin/editor"));
        panel.refresh();
        QTRY_VERIFY(panel.item(QStringLiteral("termButton_4000032")));
        QQuickWindow* w = panel.window();

        panel.item(QStringLiteral("compactToggle"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Space);
        QVERIFY(panel.state.isCompact());
        panel.item(QStringLiteral("languageButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(panel.state.language(), AppLanguage::pl);
        QTest::keyClick(w, Qt::Key_Enter);
        QCOMPARE(panel.state.language(), AppLanguage::en);

        panel.item(QStringLiteral("termButton_4000031"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Down);
        QCOMPARE(focusName(panel), QStringLiteral("termButton_4000032"));
        QTest::keyClick(w, Qt::Key_Right);
        QCOMPARE(focusName(panel), QStringLiteral("killButton_4000032"));
        QTest::keyClick(w, Qt::Key_Up);
        QCOMPARE(focusName(panel), QStringLiteral("killButton_4000031"));
        QTest::keyClick(w, Qt::Key_Left);
        QCOMPARE(focusName(panel), QStringLiteral("termButton_4000031"));
        // A row reads as its name, its memory and its action.
        QCOMPARE(accessibleName(panel.item(QStringLiteral("killButton_4000031"))),
                 QStringLiteral("firefox, 900 MB, KILL"));

        // The verdict's advice opens from the keyboard; Escape closes it, not the panel.
        panel.item(QStringLiteral("verdictBadge"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QVERIFY(panel.state.showReactorPopover());
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!panel.state.showReactorPopover());
        QVERIFY(w->isVisible());

        // The duration menu: opened with Enter, walked with the arrows, chosen with Enter.
        panel.item(QStringLiteral("coffeeMenuButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(panel.value(QStringLiteral("coffeeMenu"), "visible").toBool());
        QCOMPARE(focusName(panel), QStringLiteral("durationItem_indefinite"));
        QTest::keyClick(w, Qt::Key_Down);
        QCOMPARE(focusName(panel), QStringLiteral("durationItem_15m"));
        QTest::keyClick(w, Qt::Key_Up);
        QTest::keyClick(w, Qt::Key_Up); // wraps round to the last
        QCOMPARE(focusName(panel), QStringLiteral("durationItem_2h"));
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!panel.value(QStringLiteral("coffeeMenu"), "visible").toBool());
        QCOMPARE(focusName(panel), QStringLiteral("coffeeMenuButton"));
        QVERIFY(w->isVisible());
        QTest::keyClick(w, Qt::Key_Space);
        QTRY_VERIFY(panel.value(QStringLiteral("coffeeMenu"), "visible").toBool());
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Down);
        QCOMPARE(focusName(panel), QStringLiteral("durationItem_30m"));
        QTest::keyClick(w, Qt::Key_Return);
        QVERIFY(panel.coffee.isActive());
        QCOMPARE(panel.coffee.currentDuration(), CoffeeDuration::minutes30);
        QCOMPARE(focusName(panel), QStringLiteral("coffeeMenuButton"));
        panel.coffee.stop();

        // The notification settings open from the keyboard and Escape closes them first.
        panel.item(QStringLiteral("alertSettingsButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(panel.item(QStringLiteral("alertSettingsPopover")));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!panel.item(QStringLiteral("alertSettingsPopover")));
        QVERIFY(w->isVisible());

        // Nothing open any more: Escape closes the panel.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!w->isVisible());
    }

    void escapeHidesAndReopeningReusesTheWindow()
    {
        Panel panel;
        QQuickWindow* first = panel.window();
        QVERIFY(first->isVisible());
        QTest::keyClick(first, Qt::Key_Escape);
        QTRY_VERIFY(!first->isVisible());
        panel.views->togglePanelAt(QPoint(100, 0));
        QVERIFY(first->isVisible());
        QCOMPARE(panel.window(), first);
    }
    void heightLimitRunsFromTheBarToTheFarEdge_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("limit");
        // The screen's free area is (0, 28, 1280, 692): a 720 px screen under a 28 px bar.
        QTest::newRow("under the bar") << QPoint(1000, 28) << 720 - 28 - 8;
        QTest::newRow("point in the bar") << QPoint(1000, 10) << 720 - 28 - 8;
        QTest::newRow("lower point") << QPoint(1000, 100) << 720 - 100 - 8;
        QTest::newRow("bottom panel") << QPoint(1000, 700) << 700 - 28 - 8;
        QTest::newRow("point below the area") << QPoint(1000, 730) << 720 - 28 - 8;
    }
    void heightLimitRunsFromTheBarToTheFarEdge()
    {
        QFETCH(QPoint, pos);
        const QRect available(0, 28, 1280, 692);
        QTEST(DashboardWindow::heightLimit(pos, available), "limit");
        // A panel of that height placed there lies inside the area.
        QFETCH(int, limit);
        const QRect placed(DashboardWindow::placement(pos, QSize(350, limit), available),
                           QSize(350, limit));
        QVERIFY(available.contains(placed));
    }

    // A window of its own leaves room for its frame, a title bar's worth before it knows it.
    void windowedHeightLimitLeavesRoomForTheFrame()
    {
        const QRect available(0, 28, 1024, 572);
        QCOMPARE(DashboardWindow::windowedHeightLimit(available, 0), 572 - 40 - 8);
        QCOMPARE(DashboardWindow::windowedHeightLimit(available, 64), 572 - 64 - 8);
    }

    // On a screen too short for the whole panel it ends inside the free area and its content
    // scrolls: the keyboard focus brings the footer into view and the wheel reaches both ends.
    // On a tall screen it is as tall as its content and nothing scrolls.
    void shortScreenPanelScrollsToEverything()
    {
        Panel panel;
        // A full process list: the panel at its usual height.
        for (int i = 0; i < 5; ++i)
            panel.system.addProcess(4300001 + i, 1500 - 100 * i, QStringLiteral("/usr/bin/heavy"));
        panel.views->hidePanel();
        panel.views->showPanelAt(QPoint(500, 0));
        QTRY_VERIFY(panel.item(QStringLiteral("processRow_4300005")));
        QQuickWindow* window = panel.window();
        QVERIFY(window);
        QTRY_VERIFY(window->isActive());
        auto* scroller = qobject_cast<QQuickItem*>(panel.object(QStringLiteral("scroller")));
        QQuickItem* sections = panel.item(QStringLiteral("sections"));
        QVERIFY(scroller && sections);
        // (The content takes the window's size with the next frame.)
        QTRY_COMPARE(window->contentItem()->height(), qreal(window->height()));
        const QRect available = window->screen()->availableGeometry();
        const int full = int(std::ceil(sections->implicitHeight() + 2 * sections->y()));
        QVERIFY2(available.contains(window->geometry()) || full > available.height(),
                 "the panel fits but is not on the screen");
        if (full <= DashboardWindow::heightLimit(QPoint(500, 0), available)) {
            QVERIFY(!qEnvironmentVariableIsSet("ZENTROVA_TEST_SHORT_SCREEN"));
            QCOMPARE(window->height(), full);
            QVERIFY(!scroller->property("interactive").toBool());
            return;
        }
        QVERIFY(available.contains(window->geometry()));
        QCOMPARE(window->height(), DashboardWindow::heightLimit(QPoint(500, 0), available));
        QVERIFY(scroller->property("interactive").toBool());
        QVERIFY(panel.value(QStringLiteral("scrollIndicator"), "visible").toBool());
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);

        const QRectF inside(0, 0, window->width(), window->height());
        auto shown = [&](const QString& name) {
            QQuickItem* target = panel.item(name);
            return target && inside.contains(target->mapRectToScene(
                                 QRectF(0, 0, target->width(), target->height())));
        };
        QVERIFY(shown(QStringLiteral("header")));
        QVERIFY(!shown(QStringLiteral("languageButton")));

        // Tab walks down to the footer's last button, which comes into view; a click there
        // lands on it.
        for (int i = 0; i < 40 && focusName(panel) != QLatin1String("languageButton"); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusName(panel), QStringLiteral("languageButton"));
        QVERIFY(shown(QStringLiteral("languageButton")));
        QVERIFY(scroller->property("contentY").toReal() > 0);
        panel.click(QStringLiteral("languageButton"));
        QCOMPARE(panel.state.language(), AppLanguage::pl);
        QVERIFY(window->isVisible());

        // Shift+Tab back to the top brings the header back.
        for (int i = 0; i < 40 && focusName(panel) != QLatin1String("verdictBadge"); ++i)
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(panel), QStringLiteral("verdictBadge"));
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);

        // The wheel scrolls down to the end and back up, a notch at a time.
        auto wheelUntil = [&](int direction, const QString& name) {
            const QPointF at(window->width() / 2.0, window->height() / 2.0);
            for (int notch = 0; notch < 20 && !shown(name); ++notch) {
                QWheelEvent event(at, window->mapToGlobal(at), QPoint(),
                                  QPoint(0, -120 * direction), Qt::NoButton, {}, Qt::NoScrollPhase,
                                  false);
                QGuiApplication::sendEvent(window, &event);
                QTest::qWait(100);
            }
            return shown(name);
        };
        QVERIFY(wheelUntil(1, QStringLiteral("versionLabel")));
        QVERIFY(!shown(QStringLiteral("header")));
        QVERIFY(wheelUntil(-1, QStringLiteral("header")));

        // Page Down and Ctrl+Home from the keyboard, wherever the focus is.
        QTest::keyClick(window, Qt::Key_PageDown);
        QVERIFY(scroller->property("contentY").toReal() > 0);
        QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
    }

    // The window with the no-tray notice, the tallest form of the panel, stays on the screen.
    void windowedPanelFitsTheScreen()
    {
        Panel panel;
        panel.views->setPanelWindowed(true);
        QQuickWindow* window = panel.window();
        QTRY_VERIFY(window->isVisible());
        QQuickItem* sections = panel.item(QStringLiteral("sections"));
        QVERIFY(sections);
        const QRect available = window->screen()->availableGeometry();
        const int full = int(std::ceil(sections->implicitHeight() + 2 * sections->y()));
        const int limit = DashboardWindow::windowedHeightLimit(available, 0);
        QCOMPARE(window->height(), std::min(full, limit));
        if (qEnvironmentVariableIsSet("ZENTROVA_TEST_SHORT_SCREEN"))
            QVERIFY(full > limit);
        // The notice at the top shows with the scroll at its start.
        QVERIFY(panel.value(QStringLiteral("noTrayCopy"), "visible").toBool());
        panel.views->setPanelWindowed(false);
    }
};

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
