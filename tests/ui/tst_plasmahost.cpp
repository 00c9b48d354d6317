// The real app in a real KDE Plasma desktop on a virtual X screen and the test's private
// session bus: its status-notifier host (kded) and its shell. Plasma draws the item's icon in
// the system tray of its bottom panel and calls Activate on a left click, which must map the
// whole panel window on the screen.
//
// Without Plasma installed the test is skipped, unless ZENTROVA_REQUIRE_DESKTOPS is set
// (scripts/e2e-desktops.sh installs it and sets that).
#include "DesktopTools.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <optional>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int stripHeight = 48; // Plasma's bottom panel, with room to spare
constexpr int timeoutMs = 60000;

using DesktopTools::nameOwned;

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
    // `before`.
    static QRect colouredChange(const QImage& before, const QImage& after)
    {
        if (before.size() != after.size() || before.isNull())
            return {};
        QRect found;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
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
        const std::optional<QByteArray> shell =
            tool(QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                  QString::fromLatin1(id->split('\n').constFirst())});
        QMap<QByteArray, int> values;
        for (const QByteArray& line : shell.value_or(QByteArray()).split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                     values.value("HEIGHT"));
    }

    [[nodiscard]] QRect windowGeometry(const QByteArray& id) const
    {
        const std::optional<QByteArray> shell =
            tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                             QStringLiteral("--shell"), QString::fromLatin1(id)});
        QMap<QByteArray, int> values;
        for (const QByteArray& line : shell.value_or(QByteArray()).split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        return {values.value("X"), values.value("Y"), values.value("WIDTH"),
                values.value("HEIGHT")};
    }

    // The ids of the top-level windows now mapped on the screen.
    [[nodiscard]] QSet<QByteArray> visibleWindows() const
    {
        const std::optional<QByteArray> ids = tool(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--maxdepth"), QStringLiteral("1"),
                                        QStringLiteral("--classname"), QString()});
        QSet<QByteArray> windows;
        for (const QByteArray& id : ids.value_or(QByteArray()).split('\n')) {
            if (!id.isEmpty())
                windows.insert(id);
        }
        return windows;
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
        QImage blank(strip().size(), QImage::Format_RGB32);
        blank.fill(Qt::black);
        QImage previous;
        int still = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::qWait(1000);
                const QImage now = grab(strip());
                still = !now.isNull() && now == previous && now != blank ? still + 1 : 0;
                previous = now;
                return still >= 3;
            },
            timeoutMs));
        m_emptyStrip = previous;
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
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QByteArray& id : visibleWindows() - before) {
                             const QRect area = windowGeometry(id);
                             if (area.width() > 20 && area.height() > 20)
                                 menu = area;
                         }
                         return !menu.isEmpty();
                     },
                     timeoutMs),
                 "a right click on the item opened no menu");
        QTest::qWait(500); // the menu settles
        // "Open" is the first of the two entries.
        QVERIFY(click(QPoint(menu.center().x(), menu.top() + menu.height() / 4)));
        QVERIFY2(panelWindow(timeoutMs), "\"Open\" did not map the panel window");
        QVERIFY2(panelAtTheItem("the menu's Open"), "the panel is not at the item");
    }
};

QTEST_GUILESS_MAIN(TestPlasmaHost)
#include "tst_plasmahost.moc"
