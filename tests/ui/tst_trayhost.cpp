// The real app in a real indicator host, used as a person would: an Xfce panel with its
// indicator plugin and the Ayatana application-indicator service, on a virtual X screen and
// the test's private session bus. The item must be drawn, a left click must open its menu,
// "Open" must map the panel window and "Quit" must end the app cleanly. The desktop's power
// manager (xfce4-power-manager) runs too: keep-awake holds its inhibitor, and stopping it
// releases the inhibitor.
//
// Set ZENTROVA_DESKTOP_SHOTS to a directory to keep screenshots of each step.
#include "BusMonitor.h"
#include "DesktopTools.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);
const QString xfconfd = QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd");
const QString powerManager = QStringLiteral("xfce4-power-manager");
const QString indicatorService = QStringLiteral(
    "/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service");
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int panelHeight = 28;
constexpr int timeoutMs = 30000;

// One panel across the top holding only the indicator plugin.
const char* const panelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="indicator"/>
  </property>
</channel>
)";

using DesktopTools::changedArea;
using DesktopTools::nameOwned;

} // namespace

class TestTrayHost : public QObject {
    Q_OBJECT

    QString m_display;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_desktop; // X server, settings, indicators, panel
    std::unique_ptr<QProcess> m_app;
    QImage m_emptyStrip;
    QRect m_item;
    int m_shot = 0;

    QProcess* startDesktopProgram(const QString& program, const QStringList& args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, args);
        m_desktop.push_back(std::move(process));
        return m_desktop.back().get();
    }

    // Runs a command line tool on the virtual screen; its standard output, or nothing when
    // it failed or outlived the time-out.
    std::optional<QByteArray> tool(const QString& program, const QStringList& args,
                                   int waitMs = timeoutMs) const
    {
        return DesktopTools::run(m_env, program, args, waitMs);
    }

    [[nodiscard]] QImage grab(const QRect& area) const
    {
        return DesktopTools::grab(m_env, area, timeoutMs);
    }

    [[nodiscard]] static QRect strip() { return {0, 0, screenWidth, panelHeight}; }

    void keepShot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZENTROVA_DESKTOP_SHOTS");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        grab({0, 0, screenWidth, screenHeight})
            .save(QStringLiteral("%1/%2-%3.png")
                      .arg(dir)
                      .arg(++m_shot, 2, 10, QChar(u'0'))
                      .arg(name));
    }

    bool click(QPoint at, int button = 1) const
    {
        return DesktopTools::click(m_env, at, button, timeoutMs);
    }

    // The ids of the top-level windows now mapped on the screen.
    [[nodiscard]] QSet<QByteArray> visibleWindows() const
    {
        return DesktopTools::visibleWindows(m_env, timeoutMs);
    }

    [[nodiscard]] QRect windowGeometry(const QByteArray& id) const
    {
        return DesktopTools::windowGeometry(m_env, id, timeoutMs);
    }

    struct ItemMenu {
        QByteArray id;
        QRect area; // empty when no menu appeared
    };

    // The ids of the app's own windows (the panel), shown or not.
    [[nodiscard]] QSet<QByteArray> appWindows() const
    {
        QSet<QByteArray> windows;
        const std::optional<QByteArray> ids =
            tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                             QStringLiteral("^Zentrova$")});
        for (const QByteArray& id : ids.value_or(QByteArray()).split('\n')) {
            if (!id.trimmed().isEmpty())
                windows.insert(id.trimmed());
        }
        return windows;
    }

    // Clicks the item and returns the menu it opened: the host opens it as a new pop-up
    // window. It is returned once drawn and still, so that a click on an entry is taken.
    // The app's panel is never taken for it: an open panel is mapped again whenever its
    // content changes height, and so can appear as a new window just then.
    ItemMenu openItemMenu()
    {
        const QSet<QByteArray> before = visibleWindows() + appWindows();
        if (!click(m_item.center()))
            return {};
        ItemMenu menu;
        (void)QTest::qWaitFor(
            [&] {
                for (const QByteArray& id : visibleWindows() - before) {
                    const QRect area = windowGeometry(id);
                    if (area.width() > 20 && area.height() > 20 && area.x() >= 0)
                        menu = {id, area};
                }
                return !menu.area.isEmpty();
            },
            timeoutMs);
        if (menu.area.isEmpty())
            return {};
        QImage previous;
        const bool still = QTest::qWaitFor(
            [&] {
                QTest::qWait(150);
                const QImage now = grab(menu.area);
                const bool same = !now.isNull() && now == previous;
                previous = now;
                return same && windowGeometry(menu.id) == menu.area;
            },
            timeoutMs);
        return still ? menu : ItemMenu{};
    }

    template <typename Done>
    [[nodiscard]] bool chooseEntry(const ItemMenu& menu, QPoint at, Done done) const
    {
        return DesktopTools::chooseMenuEntry(m_env, menu.id, at, done, timeoutMs);
    }

    // The power manager's own answer: is an inhibition held?
    [[nodiscard]] static bool hasInhibit()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.PowerManagement"),
                QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                QStringLiteral("org.freedesktop.PowerManagement.Inhibit"),
                QStringLiteral("HasInhibit")),
            QDBus::Block, timeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    [[nodiscard]] int keepAwake(const QString& choice) const
    {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(binary, {QStringLiteral("--keep-awake"), choice});
        if (!client.waitForFinished(timeoutMs))
            return -1;
        return client.exitCode();
    }

    [[nodiscard]] QRect panelGeometry() const
    {
        const std::optional<QByteArray> ids = tool(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Zentrova$")});
        if (!ids)
            return {};
        return windowGeometry(ids->split('\n').constFirst().trimmed());
    }

    // The rows of a grab of the panel that are mostly tinted orange: the running keep-awake
    // card (its background is orange over the panel's grey), in the grab's coordinates.
    [[nodiscard]] static QRect orangeBand(const QImage& image)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            int tinted = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() - c.blue() > 15 && c.red() >= c.green())
                    ++tinted;
            }
            if (tinted > image.width() / 2) {
                if (top < 0)
                    top = y;
                bottom = y;
            } else if (top >= 0) {
                break;
            }
        }
        return top < 0 ? QRect() : QRect(0, top, image.width(), bottom - top + 1);
    }

    // Whether the open panel settles under the item, at the bar.
    [[nodiscard]] bool panelOpensAtTheItem(const char* how) const
    {
        QRect panel;
        // It is mapped again once its content settled.
        (void)QTest::qWaitFor(
            [&] {
                panel = panelGeometry();
                return DesktopTools::panelAtItem("", panel, m_item, panelHeight, false);
            },
            5000);
        return DesktopTools::panelAtItem(how, panel, m_item, panelHeight, false);
    }

    [[nodiscard]] bool panelWindowVisible(int waitMs) const
    {
        return tool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral("^Zentrova$")},
                    waitMs)
            .has_value();
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString& program : {xfconfd, indicatorService}) {
            QVERIFY2(QFile::exists(program),
                     qPrintable(program + QStringLiteral(" is missing: install the test packages "
                                                         "(scripts/common.sh)")));
        }
        for (const QString& program :
             {QStringLiteral("Xvfb"), QStringLiteral("xfce4-panel"), powerManager,
              QStringLiteral("xdotool"), QStringLiteral("import")}) {
            QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
                     qPrintable(program + QStringLiteral(" is missing: install the test packages "
                                                         "(scripts/common.sh)")));
        }

        // The run's own configuration directory (a fresh one per run) holds the panel layout.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString channels = config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
        QVERIFY(QDir().mkpath(channels));
        QFile layout(channels + QStringLiteral("/xfce4-panel.xml"));
        QVERIFY(layout.open(QIODevice::WriteOnly));
        layout.write(panelConfig);
        layout.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        m_env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // The private bus stands in for the system bus: no program here reaches the machine's.
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                     m_env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));

        // Xvfb picks a free display and names it on its standard output once it is ready.
        QProcess* xvfb = startDesktopProgram(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight),
             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb->canReadLine(), timeoutMs);
        m_display = u':' + QString::fromLatin1(xvfb->readLine().trimmed());
        m_env.insert(QStringLiteral("DISPLAY"), m_display);

        startDesktopProgram(xfconfd, {});
        startDesktopProgram(indicatorService, {});
        startDesktopProgram(powerManager, {QStringLiteral("--no-daemon")});
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.xfce.Xfconf")), timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.kde.StatusNotifierWatcher")),
                                 timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.ayatana.indicator.application")),
                                 timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.freedesktop.PowerManagement")),
                                 timeoutMs);
        startDesktopProgram(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.xfce.Panel")), timeoutMs);
        // The screen's free area below the panel, as a window manager announces it from the
        // panel's reserved strip (this desktop runs none).
        QVERIFY(
            tool(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                  QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                  QStringLiteral("0, %1, %2, %3")
                      .arg(panelHeight)
                      .arg(screenWidth)
                      .arg(screenHeight - panelHeight)}));

        // The empty panel, once it stopped changing: the item is found by what it adds.
        QImage previous;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::qWait(500);
                const QImage now = grab(strip());
                const bool settled = !now.isNull() && now == previous;
                previous = now;
                return settled;
            },
            timeoutMs));
        m_emptyStrip = previous;
        keepShot(QStringLiteral("empty-panel"));
    }

    void cleanupTestCase()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        // The panel first, then the services it talks to, the X server last.
        DesktopTools::stopInReverse(m_desktop);
    }

    void itemIsDrawn()
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(m_env);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(binary, QStringList());
        QVERIFY(m_app->waitForStarted());

        // The host draws the item one to a few seconds after it registered.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::qWait(250);
                m_item = changedArea(m_emptyStrip, grab(strip()));
                return m_item.width() > 16;
            },
            timeoutMs));
        QCOMPARE(m_app->state(), QProcess::Running);
        // With a host showing the item, nothing goes to the terminal.
        QCOMPARE(m_app->readAllStandardOutput(), QByteArray());
        keepShot(QStringLiteral("item-drawn"));
    }

    // Starting the app again, as from a launcher, opens the running one's panel.
    void secondStartOpensThePanel()
    {
        QVERIFY(!panelWindowVisible(1000));
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(binary, QStringList());
        QVERIFY(second.waitForFinished(timeoutMs));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(panelWindowVisible(timeoutMs), "a second start did not show the panel");
        QCOMPARE(m_app->state(), QProcess::Running);
        QTest::qWait(500); // one frame for the panel's content
        keepShot(QStringLiteral("second-start"));
    }

    // A middle click on the item toggles the panel.
    void middleClickTogglesThePanel()
    {
        QVERIFY2(!m_item.isEmpty(), "the item was not drawn");
        QVERIFY(panelWindowVisible(1000));
        QVERIFY(click(m_item.center(), 2));
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindowVisible(500), timeoutMs);
        QVERIFY(click(m_item.center(), 2));
        QVERIFY(panelWindowVisible(timeoutMs));
        QVERIFY2(panelOpensAtTheItem("a middle click"), "the panel did not open at the item");
        QVERIFY(click(m_item.center(), 2));
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindowVisible(500), timeoutMs);
    }

    void leftClickMenuOpensThePanel()
    {
        QVERIFY2(!m_item.isEmpty(), "the item was not drawn");
        QVERIFY(!panelWindowVisible(1000));
        const ItemMenu itemMenu = openItemMenu();
        const QRect menu = itemMenu.area;
        QVERIFY2(!menu.isEmpty(), "a left click on the item opened no menu");
        keepShot(QStringLiteral("item-menu"));

        // "Open" is the first of the two entries.
        QVERIFY2(chooseEntry(itemMenu, QPoint(menu.center().x(), menu.top() + menu.height() / 4),
                             [&] { return panelWindowVisible(500); }),
                 "\"Open\" did not map the panel window");
        QVERIFY2(DesktopTools::hasFocus(m_env, QStringLiteral("^Zentrova$"), 5000),
                 "the panel opened from the menu has no focus");
        QVERIFY2(panelOpensAtTheItem("the menu's Open"), "the panel did not open at the item");
        QTest::qWait(500); // one frame for the panel's content
        keepShot(QStringLiteral("panel-open"));
    }

    // Keep-awake for 15 minutes holds the power manager's inhibitor, the open panel's card
    // shows it running, and turning it off releases the inhibitor.
    void keepAwakeHoldsThePowerManagersInhibitor()
    {
        QVERIFY2(panelWindowVisible(1000), "the panel is not open");
        QVERIFY(!hasInhibit());
        const QRect panel = panelGeometry();
        QVERIFY(!panel.isEmpty());
        QVERIFY(orangeBand(grab(panel)).isEmpty());

        QCOMPARE(keepAwake(QStringLiteral("15m")), 0);
        QVERIFY(hasInhibit());
        QTest::qWait(3500); // the status banner above the cards goes
        QVERIFY2(orangeBand(grab(panelGeometry())).height() > 20,
                 "the panel's keep-awake card does not show it running");
        keepShot(QStringLiteral("keep-awake-15m"));

        // The power manager may not live to answer once the inhibitor is gone: on a screen
        // without display power control it crashes when it resumes display sleep. The release
        // itself is watched on the bus.
        BusMonitor monitor(m_env, {QStringLiteral("type='method_call',interface='org.freedesktop."
                                                  "PowerManagement.Inhibit',member='UnInhibit'")});
        QVERIFY(monitor.waitUntilListening(timeoutMs));
        QCOMPARE(keepAwake(QStringLiteral("off")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.saw("member=UnInhibit"), timeoutMs);
        QVERIFY(!nameOwned(QStringLiteral("org.freedesktop.PowerManagement")) || !hasInhibit());
        QCOMPARE(m_app->state(), QProcess::Running);
    }

    void quitFromTheMenuEndsTheAppCleanly()
    {
        QVERIFY2(!m_item.isEmpty(), "the item was not drawn");
        // "Quit" is the second entry.
        const ItemMenu itemMenu = openItemMenu();
        const QRect menu = itemMenu.area;
        QVERIFY2(!menu.isEmpty(), "a left click on the item opened no menu");
        const bool ended =
            chooseEntry(itemMenu, QPoint(menu.center().x(), menu.bottom() - menu.height() / 4),
                        [&] { return m_app->state() == QProcess::NotRunning; });
        if (!ended) {
            const bool menuOpen = visibleWindows().contains(itemMenu.id);
            const QByteArray where = QStringLiteral(" (the menu: window %1 at %2,%3 %4x%5)")
                                         .arg(QString::fromLatin1(itemMenu.id))
                                         .arg(menu.x())
                                         .arg(menu.y())
                                         .arg(menu.width())
                                         .arg(menu.height())
                                         .toUtf8();
            const QByteArray what = menuOpen ? "the menu took no click on \"Quit\""
                                             : "the app still runs after \"Quit\" was chosen";
            QFAIL(QByteArray(what + where).constData());
        }
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);

        // It left nothing behind: the item is gone from the bar.
        QTRY_VERIFY_WITH_TIMEOUT(changedArea(m_emptyStrip, grab(strip())).isEmpty(), timeoutMs);
        keepShot(QStringLiteral("after-quit"));
    }
};

QTEST_GUILESS_MAIN(TestTrayHost)
#include "tst_trayhost.moc"
