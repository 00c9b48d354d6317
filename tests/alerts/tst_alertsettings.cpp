// The notification settings in the panel: the bell in the footer opens the pop-over, its four
// switches show the store's and write it.
#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"
#include "QuickItems.h"
#include "TestSettingsPortal.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using QuickItems::find;

class TestAlertSettings : public QObject {
    Q_OBJECT

    // The desktop portal's settings, answered here: a real portal would be started on demand
    // and could outlive the test's bus.
    TestSettingsPortal m_portal{u"portal"_s, 2};

    static void click(QQuickWindow* window, QQuickItem* item)
    {
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    static bool boxChecked(QQuickItem* toggle) { return toggle->property("checked").toBool(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_portal.start());
    }

    void popoverShowsAndWritesTheSwitches()
    {
        QFile::remove(AppState::settingsPath());
        FixtureSystem system;
        CoffeeManager coffee{{QDBusConnection::sessionBus(), u"/nonexistent"_s, 1000ms}};
        AppState state({system.root(), &coffee});
        const std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);
        views->showPanelAt(QPoint(500, 0));
        QQuickWindow* window = quickWindow(views->panelWindow());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* root = window->contentItem();

        QVERIFY(!find(root, u"alertSettingsPopover"_s));
        QQuickItem* bell = find(root, u"alertSettingsButton"_s);
        QVERIFY(bell);
        click(window, bell);
        QTRY_VERIFY(find(root, u"alertSettingsPopover"_s));
        QQuickItem* popover = find(root, u"alertSettingsPopover"_s);
        // Inside the panel, above the footer, every switch's label in full.
        const QRectF area =
            popover->mapRectToScene(QRectF(0, 0, popover->width(), popover->height()));
        QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(area));
        QVERIFY(area.bottom() <= bell->mapToScene(QPointF(0, 0)).y());
        QCOMPARE(find(popover, u"alertSettingsTitle"_s)->property("text").toString(),
                 u"Notifications"_s);

        const QStringList kinds{u"memory_critical"_s, u"swap_heavy"_s, u"disk_low"_s,
                                u"server_down"_s};
        for (const QString& kind : kinds) {
            QQuickItem* toggle = find(popover, u"alertSwitch_"_s + kind);
            QVERIFY2(toggle, qPrintable(kind));
            QCOMPARE(boxChecked(toggle), state.alertSwitches().value(kind).toBool());
        }
        QVERIFY(!boxChecked(find(popover, u"alertSwitch_swap_heavy"_s)));

        // A click writes the store and the settings; the box follows the store.
        click(window, find(popover, u"alertSwitch_swap_heavy"_s));
        QTRY_VERIFY(boxChecked(find(popover, u"alertSwitch_swap_heavy"_s)));
        QVERIFY(state.alertSwitches().value(u"swap_heavy"_s).toBool());
        click(window, find(popover, u"alertSwitch_server_down"_s));
        QTRY_VERIFY(!boxChecked(find(popover, u"alertSwitch_server_down"_s)));
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        QCOMPARE(settings.value(AppState::alertStorageKeyPrefix + u"server_down"_s).toBool(),
                 false);

        // The labels follow the language.
        state.setLanguage(AppLanguage::pl);
        QTRY_COMPARE(find(popover, u"alertSettingsTitle"_s)->property("text").toString(),
                     u"Powiadomienia"_s);

        // The bell closes it again.
        click(window, bell);
        QTRY_VERIFY(!find(root, u"alertSettingsPopover"_s));
    }
};

QTEST_MAIN(TestAlertSettings)
#include "tst_alertsettings.moc"
