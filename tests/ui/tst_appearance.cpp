/*
 * Checks how the light or dark choice is reached and how it gets to the screen. A table test feeds
 * raw values to the function that decodes the colour scheme; the next tests run a live Appearance
 * on the session bus, with or without a settings portal started by the test, and change the
 * portal's value or the application palette under it. The last one opens a real panel and reads
 * its colours. The palette belongs to the whole application and outlives a test, so each test that
 * depends on it sets its own first.
 */
#include "AppState.h"
#include "Appearance.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"
#include "TestSettingsPortal.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr uint noPreference = 0;
constexpr uint prefersDark = 1;
constexpr uint prefersLight = 2;

// The two greys lie far apart in lightness, (0x20 + 0x24) / 2 = 34 against 240, so neither is a
// borderline case.
void usePalette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x24) : QColor(0xf0, 0xf0, 0xf0));
    QGuiApplication::setPalette(palette);
}

} // namespace

// The panel is light or dark as the desktop prefers.
class TestAppearance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves the standard paths to separate locations, so a run doesn't touch the user's
    // own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void colorSchemeValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected"); // -1 none, 0 light, 1 dark
        QTest::newRow("no preference") << QVariant(0u) << -1;
        QTest::newRow("dark") << QVariant(1u) << 1;
        QTest::newRow("light") << QVariant(2u) << 0;
        QTest::newRow("unknown value") << QVariant(7u) << -1;
        // Two layers of QDBusVariant have to be opened before the 1 is reached.
        QTest::newRow("wrapped twice")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))) << 1;
        QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
    }
    void colorSchemeValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        const std::optional<bool> dark = Appearance::darkFromColorScheme(value);
        // Folds the optional into the table's codes: empty gives -1, false 0 and true 1.
        QCOMPARE(dark ? int(*dark) : -1, expected);
    }

    // A stated preference wins over the palette and is followed when it changes.
    void portalDecidesAndIsFollowed_data()
    {
        QTest::addColumn<uint>("first");
        QTest::addColumn<uint>("then");
        QTest::newRow("dark, then light") << prefersDark << prefersLight;
        QTest::newRow("light, then dark") << prefersLight << prefersDark;
    }
    void portalDecidesAndIsFollowed()
    {
        QFETCH(uint, first);
        QFETCH(uint, then);
        // With first = prefersDark the palette is light, so the first comparison below can't pass
        // on the palette alone.
        usePalette(first != prefersDark); // the palette says the opposite
        TestSettingsPortal portal(QStringLiteral("portal"), first);
        QVERIFY(portal.start());
        Appearance appearance(QDBusConnection::sessionBus());
        QTRY_COMPARE(appearance.dark(), first == prefersDark);
        portal.setColorScheme(then);
        QTRY_COMPARE(appearance.dark(), then == prefersDark);
    }

    // No portal, or one without a preference: the platform palette's lightness decides.
    void otherwiseThePaletteDecides_data()
    {
        QTest::addColumn<bool>("withPortal");
        QTest::newRow("portal without preference") << true;
        QTest::newRow("no portal") << false;
    }
    void otherwiseThePaletteDecides()
    {
        QFETCH(bool, withPortal);
        // Declared before the Appearance, so a started portal outlives it; stays null in the "no
        // portal" row.
        std::unique_ptr<TestSettingsPortal> portal;
        if (withPortal) {
            portal = std::make_unique<TestSettingsPortal>(QStringLiteral("portal"), noPreference);
            QVERIFY(portal->start());
        }
        // Must come before the Appearance is built: its first check runs at once, with no wait for
        // events.
        usePalette(true);
        Appearance appearance(QDBusConnection::sessionBus());
        QVERIFY(appearance.dark());
        QTest::qWait(100); // the portal's answer changes nothing
        QVERIFY(appearance.dark());
        usePalette(false);
        QTRY_VERIFY(!appearance.dark());
        usePalette(true);
        QTRY_VERIFY(appearance.dark());
    }

    // The panel's own colours follow: its background and its text.
    void panelFollowsTheAppearance()
    {
        usePalette(true);
        TestSettingsPortal portal(QStringLiteral("portal"), prefersLight);
        QVERIFY(portal.start());
        FixtureSystem system;
        CoffeeManager coffee{
            {QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"), 1000ms}};
        // Keeps a pointer to coffee, so it is declared later and destroyed earlier.
        AppState state({system.root(), &coffee});
        const std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);
        views->showPanelAt(QPoint(500, 0));
        QQuickWindow* window = quickWindow(views->panelWindow());
        QVERIFY(window);
        auto* title = window->findChild<QObject*>(QStringLiteral("badgeLabel"));
        auto* subtitle = window->findChild<QObject*>(QStringLiteral("subtitle"));
        QVERIFY(title && subtitle);

        // Lightness bounds instead of exact colours let the theme's shades vary; only the
        // background is waited for, so the text must have changed by then.
        QTRY_VERIFY(window->color().lightness() > 200);
        QVERIFY(subtitle->property("color").value<QColor>().lightness() < 128);
        portal.setColorScheme(prefersDark);
        QTRY_VERIFY(window->color().lightness() < 60);
        QVERIFY(subtitle->property("color").value<QColor>().lightness() > 128);
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
