// The real app in a real KDE Plasma desktop on a virtual X screen and the test's private
// session bus: its status-notifier host (kded) and its shell. Plasma draws the item's icon in
// the system tray of its bottom panel and calls Activate on a left click, which must map the
// whole panel window on the screen. The icon itself carries the state there (Plasma draws no
// label): its fill follows RAM in use and a red dot tells of a server that is not online.
//
// Without Plasma installed the test is skipped, unless ZENTROVA_REQUIRE_DESKTOPS is set
// (scripts/e2e-desktops.sh installs it and sets that).
#include "DesktopTools.h"
#include "FixtureSystem.h"
#include "ZentrovaApp.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const char* const rootVariable = "ZENTROVA_PLASMA_FIXTURE_ROOT";

const QString binary = QStringLiteral(ZENTROVA_BINARY);
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int stripHeight = 48; // Plasma's bottom panel, with room to spare
constexpr int timeoutMs = 60000;

using DesktopTools::nameOwned;

// The top-bar item as `zentrova` runs it, over a fixture system tree; "server down" on standard
// input makes an agent that nothing answers the active server. A helper mode of this program.
int appOverFixture(const QByteArray& root, int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ZentrovaApp::ItemOptions options;
    options.environment.systemRoot = root;
    options.started = [](AppState& state) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &state);
        QObject::connect(input, &QSocketNotifier::activated, &state, [&state, input] {
            char line[64] = {};
            const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (got <= 0) {
                input->setEnabled(false);
                return;
            }
            if (QByteArray(line).startsWith("server down")) {
                state.addOrUpdateServer(std::nullopt, QStringLiteral("down"),
                                        ServerConnectionType::http, QString(), 0, QString(),
                                        QString(), QString(), QString(),
                                        QStringLiteral("http://127.0.0.1:9/"), QString(), true);
            }
        });
    };
    return ZentrovaApp::runItem(std::move(options));
}

// Pixels of `image` in a strong colour near `hue` (degrees).
int pixelsOfHue(const QImage& image, int hue)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour(image.pixel(x, y));
            const int distance = std::abs(colour.hsvHue() - hue);
            if (colour.hsvSaturationF() > 0.5 && colour.valueF() > 0.35 &&
                std::min(distance, 360 - distance) < 25)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestPlasmaHost : public QObject {
    Q_OBJECT

    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_desktop; // X server, kded, shell
    std::unique_ptr<QProcess> m_app;
    QImage m_emptyStrip;
    QRect m_item; // in screen coordinates

    QProcess* startDesktopProgram(const QString& program, const QStringList& args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        // Plasma is chatty; its output would bury the test's.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, args);
        m_desktop.push_back(std::move(process));
        return m_desktop.back().get();
    }

    std::optional<QByteArray> tool(const QString& program, const QStringList& args,
                                   int waitMs = timeoutMs) const
    {
        return DesktopTools::run(m_env, program, args, waitMs);
    }

    [[nodiscard]] QImage grab(const QRect& area) const
    {
        return DesktopTools::grab(m_env, area, timeoutMs);
    }

    [[nodiscard]] static QRect strip()
    {
        return {0, screenHeight - stripHeight, screenWidth, stripHeight};
    }

    bool click(QPoint at, int button = 1) const
    {
        return DesktopTools::click(m_env, at, button, timeoutMs);
    }

    // The smallest rectangle around the strongly coloured pixels of `after` that differ from
    // `before`, in the right half of the strip where the system tray is (the task manager on
    // the left shows the icons of whatever windows come and go).
    static QRect colouredChange(const QImage& before, const QImage& after)
    {
        if (before.size() != after.size() || before.isNull())
            return {};
        QRect found;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = after.width() / 2; x < after.width(); ++x) {
                const QRgb pixel = after.pixel(x, y);
                const QColor colour(pixel);
                if (pixel != before.pixel(x, y) && colour.hsvSaturationF() > 0.4 &&
                    colour.valueF() > 0.3)
                    found |= QRect(x, y, 1, 1);
            }
        }
        return found;
    }

    // The panel window's place on the screen, once it is mapped.
    [[nodiscard]] std::optional<QRect> panelWindow(int waitMs) const
    {
        const std::optional<QByteArray> id = tool(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^Zentrova$")},
            waitMs);
        if (!id)
            return std::nullopt;
        return windowGeometry(id->split('\n').constFirst().trimmed());
    }

    [[nodiscard]] QRect windowGeometry(const QByteArray& id) const
    {
        return DesktopTools::windowGeometry(m_env, id, timeoutMs);
    }

    // The ids of the top-level windows now mapped on the screen.
    [[nodiscard]] QSet<QByteArray> visibleWindows() const
    {
        return DesktopTools::visibleWindows(m_env, timeoutMs);
    }

    // The top edge of Plasma's bottom panel: the window across the screen's bottom.
    [[nodiscard]] int barTop() const
    {
        for (const QByteArray& id : visibleWindows()) {
            const QRect area = windowGeometry(id);
            if (area.width() == screenWidth && area.bottom() == screenHeight - 1 &&
                area.height() <= stripHeight)
                return area.top();
        }
        return -1;
    }

    // Whether the open panel settles over the item, its bottom edge at the bar.
    [[nodiscard]] bool panelAtTheItem(const char* how) const
    {
        const int bar = barTop();
        if (bar < 0) {
            qWarning("Plasma's panel window was not found");
            return false;
        }
        std::optional<QRect> window;
        // It is mapped again once its content settled.
        (void)QTest::qWaitFor(
            [&] {
                window = panelWindow(1000);
                return window && DesktopTools::panelAtItem("", *window, m_item, bar, true);
            },
            5000);
        return window && DesktopTools::panelAtItem(how, *window, m_item, bar, true);
    }

    // A left click on the item maps the panel, whole and on the screen; its height.
    int openByLeftClick()
    {
        if (!click(m_item.center()))
            return -1;
        std::optional<QRect> window;
        // The content settles in the first frames.
        QTest::qWait(1500);
        window = panelWindow(timeoutMs);
        if (!window)
            return -1;
        if (!QRect(0, 0, screenWidth, screenHeight).contains(*window)) {
            qWarning("panel window at %d,%d %dx%d, off the screen", window->x(), window->y(),
                     window->width(), window->height());
            return -1;
        }
        return window->height();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const bool required = qEnvironmentVariableIsSet("ZENTROVA_REQUIRE_DESKTOPS");
        for (const QString& program :
             {QStringLiteral("plasmashell"), QStringLiteral("kded5"), QStringLiteral("Xvfb"),
              QStringLiteral("xdotool"), QStringLiteral("import"),
              QStringLiteral("dbus-update-activation-environment")}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                if (!required)
                    QSKIP("KDE Plasma is not installed (scripts/e2e-desktops.sh installs it)");
                QFAIL(qPrintable(program + QStringLiteral(" is missing")));
            }
        }

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        m_env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        m_env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        m_env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));

        auto xvfb = std::make_unique<QProcess>();
        xvfb->setProcessEnvironment(m_env);
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"),
                     QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb->canReadLine(), timeoutMs);
        m_env.insert(QStringLiteral("DISPLAY"),
                     u':' + QString::fromLatin1(xvfb->readLine().trimmed()));
        m_desktop.push_back(std::move(xvfb));

        // Services the bus starts for Plasma must see the same desktop.
        QVERIFY(tool(QStringLiteral("dbus-update-activation-environment"),
                     {QStringLiteral("DISPLAY"), QStringLiteral("XDG_CURRENT_DESKTOP"),
                      QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("KDE_SESSION_VERSION"),
                      QStringLiteral("QT_QPA_PLATFORM")}));
        startDesktopProgram(QStringLiteral("kded5"), {});
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.kde.StatusNotifierWatcher")),
                                 timeoutMs);
        startDesktopProgram(QStringLiteral("plasmashell"), {QStringLiteral("--no-respawn")});
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.kde.plasmashell")), timeoutMs);

        // The empty panel, drawn and unchanged for a few seconds (the clock may still tick).
        // Drawn: most of the strip is no longer the X screen's black.
        const auto drawn = [](const QImage& image) {
            qsizetype black = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    black += (image.pixel(x, y) & 0xffffff) == 0;
            }
            return black < qsizetype(image.width()) * image.height() / 2;
        };
        QImage previous;
        int still = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::qWait(1000);
                const QImage now = grab(strip());
                still = !now.isNull() && now == previous && drawn(now) ? still + 1 : 0;
                previous = now;
                return still >= 3;
            },
            timeoutMs));
        m_emptyStrip = previous;
        // A window manager announces the free area without Plasma's panel; this session runs
        // none, so the test says it, from where the panel's window is.
        const int bar = barTop();
        QVERIFY2(bar > 0, "Plasma's panel window was not found");
        QVERIFY(
            tool(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                  QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                  QStringLiteral("0, 0, %1, %2").arg(screenWidth).arg(bar)}));
    }

    void cleanupTestCase()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->terminate();
            if (!m_app->waitForFinished(10000))
                m_app->kill();
            m_app->waitForFinished();
        }
        DesktopTools::stopInReverse(m_desktop);
    }

    void itemIsDrawnAndStays()
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(m_env);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(binary, QStringList());
        QVERIFY(m_app->waitForStarted());

        // Other icons (the keyboard layout's) may turn up in the tray meanwhile, and the clock
        // changes, but they are grey: the item is the memory chip drawn in its verdict's colour,
        // the square around the coloured pixels that were not there before.
        QRect changed;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QTest::qWait(250);
                         changed = colouredChange(m_emptyStrip, grab(strip()));
                         return changed.width() >= 8 && changed.height() >= 8;
                     },
                     timeoutMs),
                 "the item was not drawn");
        m_item = changed.translated(0, strip().top());

        QTest::qWait(5000);
        const QRect inStrip = m_item.translated(0, -strip().top());
        QVERIFY2(grab(strip()).copy(inStrip) != m_emptyStrip.copy(inStrip),
                 "the item was gone 5 s after it appeared");
        QCOMPARE(m_app->state(), QProcess::Running);
    }

    // A left click calls Activate; the panel opens whole, and as tall as when it is opened
    // again after everything in it settled.
    void leftClickOpensTheWholePanel()
    {
        QVERIFY2(!m_item.isEmpty(), "the item was not drawn");
        QVERIFY(!panelWindow(1000));
        // The process list, and so the panel's height, must not change between the openings.
        DesktopTools::HeavyProcesses heavy;
        QVERIFY(heavy.start(5, timeoutMs));
        const int firstHeight = openByLeftClick();
        QVERIFY2(firstHeight > 0, "a left click did not map the whole panel");
        QVERIFY2(DesktopTools::hasFocus(m_env, QStringLiteral("^Zentrova$"), 5000),
                 "the panel opened by a left click has no focus");
        QVERIFY2(panelAtTheItem("a left click"), "the panel is not at the item");

        QVERIFY(tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(500), timeoutMs);
        QCOMPARE(openByLeftClick(), firstHeight);
        QVERIFY(tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(500), timeoutMs);
    }

    // A right click shows the item's menu; its "Open" opens the panel at the item too.
    void menuOpenOpensAtTheItem()
    {
        QVERIFY2(!m_item.isEmpty(), "the item was not drawn");
        QVERIFY(!panelWindow(1000));
        const QSet<QByteArray> before = visibleWindows();
        QVERIFY(click(m_item.center(), 3));
        QRect menu;
        QByteArray menuId;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QByteArray& id : visibleWindows() - before) {
                             const QRect area = windowGeometry(id);
                             if (area.width() > 20 && area.height() > 20) {
                                 menu = area;
                                 menuId = id;
                             }
                         }
                         return !menu.isEmpty();
                     },
                     timeoutMs),
                 "a right click on the item opened no menu");
        QTest::qWait(500); // the menu settles
        // "Open" is the first of the two entries.
        const bool opened = DesktopTools::chooseMenuEntry(
            m_env, menuId, QPoint(menu.center().x(), menu.top() + menu.height() / 4),
            [&] { return panelWindow(500).has_value(); }, timeoutMs);
        QVERIFY2(opened, "\"Open\" did not map the panel window");
        QVERIFY2(panelAtTheItem("the menu's Open"), "the panel is not at the item");
    }

    // Plasma shows only the icon: it fills further when RAM in use crosses a step, and gains a
    // red dot when the active server is not online.
    void iconShowsMemoryStepsAndTheServerDot()
    {
        if (panelWindow(500))
            QVERIFY(
                tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
        m_app->terminate();
        QVERIFY(m_app->waitForFinished(timeoutMs));
        // The item is gone from the tray before the next one comes.
        const bool gone = QTest::qWaitFor(
            [&] {
                QTest::qWait(250);
                return colouredChange(m_emptyStrip, grab(strip())).width() < 8;
            },
            timeoutMs);
        if (!gone) {
            const QString dir = qEnvironmentVariable("ZENTROVA_DESKTOP_SHOTS");
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                (void)grab(strip()).save(dir + QStringLiteral("/plasma-not-gone.png"));
                (void)m_emptyStrip.save(dir + QStringLiteral("/plasma-empty.png"));
            }
            const QRect left = colouredChange(m_emptyStrip, grab(strip()));
            qWarning("still coloured: %d,%d %dx%d", left.x(), left.y(), left.width(),
                     left.height());
        }
        QVERIFY2(gone, "the item stayed in the tray after the app ended");

        FixtureSystem system(50, 0, 16);
        m_app = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        env.insert(QString::fromLatin1(rootVariable), QFile::decodeName(system.root()));
        m_app->setProcessEnvironment(env);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(m_app->waitForStarted());

        // The icon as it stands once two grabs a second apart agree.
        QRect item;
        const auto settledIcon = [&](const QImage& differentFrom) {
            QImage previous;
            QImage settled;
            (void)QTest::qWaitFor(
                [&] {
                    QTest::qWait(1000);
                    item = colouredChange(m_emptyStrip, grab(strip()));
                    const QImage now = item.width() >= 8 ? grab(strip()).copy(item) : QImage();
                    if (!now.isNull() && now == previous && now != differentFrom)
                        settled = now;
                    previous = now;
                    return !settled.isNull();
                },
                timeoutMs);
            return settled;
        };
        const QImage half = settledIcon(QImage());
        QVERIFY2(!half.isNull(), "the item over the fixture was not drawn");
        const int green = pixelsOfHue(half, 135);
        QVERIFY2(green > 0, "the icon at 50 % shows no green fill");
        QCOMPARE(pixelsOfHue(half, 0), 0);

        // 70 % is still a good verdict: the same colour over more of the chip.
        system.setMemory(70, 0, 16);
        const QImage fuller = settledIcon(half);
        QVERIFY2(!fuller.isNull(), "the icon did not change when RAM in use went from 50 to 70 %");
        QCOMPARE(fuller.size(), half.size());
        QVERIFY2(
            pixelsOfHue(fuller, 135) > green,
            qPrintable(
                QStringLiteral("green pixels %1 -> %2").arg(green).arg(pixelsOfHue(fuller, 135))));

        m_app->write("server down\n");
        const QImage withDot = settledIcon(fuller);
        QVERIFY2(!withDot.isNull(), "the icon did not change when the server went down");
        QVERIFY2(pixelsOfHue(withDot, 0) > 0, "no red dot on the icon");
        if (const QString dir = qEnvironmentVariable("ZENTROVA_DESKTOP_SHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            const QRect around =
                item.adjusted(-40, -12, 40, 12).intersected(QRect(QPoint(), strip().size()));
            grab(strip())
                .copy(around)
                .scaled(around.size() * 4)
                .save(dir + QStringLiteral("/plasma-icon-dot.png"));
            (void)half.scaled(half.size() * 4).save(dir + QStringLiteral("/plasma-icon-50.png"));
            (void)fuller.scaled(fuller.size() * 4)
                .save(dir + QStringLiteral("/plasma-icon-70.png"));
        }
    }
};

int main(int argc, char** argv)
{
    if (const QByteArray root = qgetenv(rootVariable); !root.isEmpty())
        return appOverFixture(root, argc, argv);
    QCoreApplication app(argc, argv);
    TestPlasmaHost test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_plasmahost.moc"
