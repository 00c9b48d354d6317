// Renders the panel offscreen to PNG files for review: both languages, the three verdicts,
// keep-awake running, a status message and an empty process list.
#include "AppState.h"
#include "CoffeeManager.h"
#include "DashboardWindow.h"
#include "FixtureSystem.h"
#include "TestDesktopServices.h"

#include <QApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>

namespace {

void addProcesses(FixtureSystem& system)
{
    system.addProcess(2101, 2300, QStringLiteral("/usr/lib/chromium/chromium"));
    system.addProcess(2202, 1480, QStringLiteral("/usr/local/bin/ollama"));
    system.addProcess(2303, 760, QStringLiteral("/usr/share/code/code"));
    system.addProcess(2404, 310, QStringLiteral("/usr/bin/gnome-shell"));
    system.addProcess(2505, 96, QStringLiteral("/opt/Telegram/Telegram"));
}

enum class Extra { none, advice, menu };

bool shoot(const QString& dir, const QString& name, double ramPercent, double swapGB,
           AppLanguage lang, bool withProcesses, bool keepAwake, bool banner,
           Extra extra = Extra::none)
{
    FixtureSystem system(ramPercent, swapGB);
    if (withProcesses)
        addProcesses(system);
    CoffeeManager coffee(CoffeeManager::Environment{QDBusConnection::sessionBus(),
                                                    QStringLiteral("/nonexistent"),
                                                    std::chrono::milliseconds(1000)});
    AppState state({system.root(), &coffee});
    state.setLanguage(lang);
    if (keepAwake && !coffee.start(CoffeeDuration::minutes30))
        std::fprintf(stderr, "keep-awake did not start (no inhibitor on the bus?)\n");
    if (banner)
        state.killHog(999999, QStringLiteral("ghost"), false);

    DashboardWindow panel(state, coffee);
    panel.showAt(QPoint(960, 0));
    QQuickWindow* window = panel.window();
    if (!window)
        return false;
    QTest::qWait(150);
    if (extra == Extra::advice)
        state.setProperty("showReactorPopover", true);
    if (extra == Extra::menu) {
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        auto* button = window->findChild<QQuickItem*>(QStringLiteral("coffeeMenuButton"));
        if (!button)
            std::fprintf(stderr, "no menu button\n");
        else
            QTest::mouseClick(
                window, Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
    QTest::qWait(100);
    const QString file = dir + u'/' + name + QStringLiteral(".png");
    const bool saved = window->grabWindow().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);

    TestServiceHost host(QStringLiteral("screenshot-services"));
    host.add(new TestScreenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
             QStringLiteral("/org/freedesktop/ScreenSaver"));

    bool ok = true;
    for (AppLanguage lang : Languages::allCases) {
        const QString suffix = u'-' + Languages::rawValue(lang);
        ok &= shoot(dir, QStringLiteral("optimal") + suffix, 52, 0.1, lang, true, false, false);
        ok &= shoot(dir, QStringLiteral("elevated") + suffix, 80, 0.7, lang, true, false, false);
        ok &= shoot(dir, QStringLiteral("critical") + suffix, 93, 2.2, lang, true, false, false);
        ok &=
            shoot(dir, QStringLiteral("keepawake-30m") + suffix, 60, 0.0, lang, true, true, false);
        ok &= shoot(dir, QStringLiteral("banner") + suffix, 60, 0.0, lang, true, false, true);
        ok &=
            shoot(dir, QStringLiteral("no-processes") + suffix, 40, 0.0, lang, false, false, false);
        ok &= shoot(dir, QStringLiteral("advice-critical") + suffix, 93, 2.2, lang, true, false,
                    false, Extra::advice);
        ok &= shoot(dir, QStringLiteral("keepawake-menu") + suffix, 60, 0.0, lang, true, true,
                    false, Extra::menu);
    }
    return ok ? 0 : 1;
}
