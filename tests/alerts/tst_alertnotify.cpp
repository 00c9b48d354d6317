// The alerts end to end: the store, fed from a fixture tree, sends its notifications to a real
// notification server (dunst, on a virtual X screen and the test's own session bus), which
// shows them, reports each one to a script of ours, and invokes "Open" when told to.
#include "AppState.h"
#include "CoffeeManager.h"
#include "DesktopTools.h"
#include "FixtureSystem.h"
#include "L10n.h"
#include "LoadedPanelModule.h"
#include "ServerListJson.h"
#include "TerminalLine.h"
#include "TestHttpServer.h"
#include "TestSettingsPortal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int timeoutMs = 15000;

// What the server reported of one notification it showed.
struct Shown {
    QString id;
    QString urgency;
    QString appName;
    QString summary;
    QString body;
    QString desktopEntry;
};

} // namespace

class TestAlertNotify : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The desktop portal's settings, answered here: a real portal would be started on demand
    // and could outlive the test's bus.
    TestSettingsPortal m_portal{u"portal"_s, 2};
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_desktop; // X server, notification server

    [[nodiscard]] QString logPath() const { return m_dir.filePath(u"shown.log"_s); }

    // Every notification the server showed so far, in order (a replacement is shown too).
    [[nodiscard]] QList<Shown> shown() const
    {
        QFile log(logPath());
        QList<Shown> all;
        if (!log.open(QIODevice::ReadOnly))
            return all;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QStringList fields = QString::fromUtf8(line).split(u'\x1f');
            if (fields.size() == 6)
                all.append({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
        }
        return all;
    }

    std::optional<QByteArray> dunstctl(const QStringList& args) const
    {
        return DesktopTools::run(m_env, u"dunstctl"_s, args, timeoutMs);
    }

    [[nodiscard]] int displayedCount() const
    {
        const std::optional<QByteArray> count = dunstctl({u"count"_s, u"displayed"_s});
        return count ? count->trimmed().toInt() : -1;
    }

    // Clears what the server shows and what it reported, between the tests.
    void forgetShown()
    {
        QVERIFY(dunstctl({u"close-all"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(displayedCount(), 0, timeoutMs);
        QFile::remove(logPath());
    }

    static void storeSwitches(const QMap<QString, bool>& switches)
    {
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        for (auto it = switches.begin(); it != switches.end(); ++it)
            settings.setValue(AppState::alertStorageKeyPrefix + it.key(), it.value());
    }

    static QStringList jsonAlerts(const AppState& state)
    {
        const QJsonObject line =
            QJsonDocument::fromJson(TerminalLine::line(state, TerminalLine::Format::json)).object();
        QStringList names;
        for (const QJsonValue& name : line.value(u"alerts"_s).toArray())
            names.append(name.toString());
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_portal.start());
        for (const QString& program : {u"Xvfb"_s, u"dunst"_s, u"dunstctl"_s}) {
            QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
                     qPrintable(program + u" is missing: install the test packages "
                                          "(scripts/common.sh)"_s));
        }
        QVERIFY(m_dir.isValid());
        // No other notification server may own the name on this bus.
        QVERIFY(!DesktopTools::nameOwned(u"org.freedesktop.Notifications"_s));

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(u"WAYLAND_DISPLAY"_s);
        auto xvfb = std::make_unique<QProcess>();
        xvfb->setProcessEnvironment(m_env);
        xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Xvfb picks a free display and names it on its standard output once it is ready.
        xvfb->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"800x600x24"_s,
                                u"-nolisten"_s, u"tcp"_s});
        QProcess* x = m_desktop.emplace_back(std::move(xvfb)).get();
        QTRY_VERIFY_WITH_TIMEOUT(x->canReadLine(), timeoutMs);
        m_env.insert(u"DISPLAY"_s, u':' + QString::fromLatin1(x->readLine().trimmed()));

        // The server runs this for every notification it shows, with its figures in the
        // environment: one line each, fields apart by the unit separator.
        const QString script = m_dir.filePath(u"report.sh"_s);
        QFile report(script);
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write("#!/bin/sh\n"
                     "printf '%s\\037%s\\037%s\\037%s\\037%s\\037%s\\n' \"$DUNST_ID\" "
                     "\"$DUNST_URGENCY\" \"$DUNST_APP_NAME\" \"$DUNST_SUMMARY\" \"$DUNST_BODY\" "
                     "\"$DUNST_DESKTOP_ENTRY\" >> \"$1\"\n");
        report.close();
        QVERIFY(report.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // dunst hands the script the app name first; a wrapper points it at the log instead.
        const QString wrapper = m_dir.filePath(u"wrapper.sh"_s);
        QFile wrap(wrapper);
        QVERIFY(wrap.open(QIODevice::WriteOnly));
        wrap.write(u"#!/bin/sh\nexec '%1' '%2'\n"_s.arg(script, logPath()).toUtf8());
        wrap.close();
        QVERIFY(wrap.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString config = m_dir.filePath(u"dunstrc"_s);
        QFile rc(config);
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write(u"[global]\n"
                 "    idle_threshold = 0\n"
                 "    show_age_threshold = -1\n"
                 "[report]\n"
                 "    appname = \"*\"\n"
                 "    script = %1\n"_s.arg(wrapper)
                     .toUtf8());
        rc.close();

        auto dunst = std::make_unique<QProcess>();
        dunst->setProcessEnvironment(m_env);
        dunst->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst->setStandardOutputFile(QProcess::nullDevice());
        dunst->start(u"dunst"_s, {u"-config"_s, config});
        m_desktop.emplace_back(std::move(dunst));
        QTRY_VERIFY_WITH_TIMEOUT(DesktopTools::nameOwned(u"org.freedesktop.Notifications"_s),
                                 timeoutMs);
    }

    void cleanupTestCase() { DesktopTools::stopInReverse(m_desktop); }

    void init() { QFile::remove(AppState::settingsPath()); }

    // Memory critical for 30 s: one notification, critical, in the app's name; "Open" on it
    // opens the panel. Ten more minutes critical send nothing more; once it cleared, it may
    // come again.
    void memoryAlertArrivesOnceAndOpensThePanel()
    {
        forgetShown();
        // Only memory: the disk of the machine running the test is whatever it is.
        storeSwitches({{u"disk_low"_s, false}, {u"server_down"_s, false}});
        FixtureSystem system(95, 0.2);
        CoffeeManager coffee(CoffeeManager::Environment{
            QDBusConnection::sessionBus(), u"/nonexistent"_s, std::chrono::milliseconds(1000)});
        qint64 clockMs = 0;
        AppState::Environment environment{system.root(), &coffee};
        environment.remoteTimer = false;
        environment.clockMs = [&clockMs] { return clockMs; };
        environment.notificationBus = QDBusConnection::sessionBus();
        AppState state(environment);
        state.setLanguage(AppLanguage::en);
        QCOMPARE(state.alertSwitches().value(u"disk_low"_s).toBool(), false);

        // As the app does: the notification's "Open" shows the panel.
        const std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);
        connect(&state, &AppState::panelRequested, this,
                [&views] { views->showPanelAt(QPoint()); });

        auto tick = [&](int seconds) {
            clockMs += qint64(seconds) * 1000;
            state.refreshLocal();
        };
        for (int s = 4; s < 32; s += 4)
            tick(4);
        QVERIFY(state.firingAlerts().isEmpty()); // 28 s is not 30 s
        tick(4);
        QCOMPARE(state.firingAlerts(), QStringList{u"memory_critical"_s});
        QCOMPARE(jsonAlerts(state), QStringList{u"memory_critical"_s});

        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 1, timeoutMs);
        const Shown first = shown().constFirst();
        QCOMPARE(first.appName, u"Zentrova"_s);
        QCOMPARE(first.urgency, u"CRITICAL"_s);
        QCOMPARE(first.summary, u"Memory critical"_s);
        QVERIFY2(first.body.startsWith(u"RAM 95% \u2022 Swap 0.20 GB."_s), qPrintable(first.body));
        QCOMPARE(first.desktopEntry, u"com.larkwell.Zentrova"_s);
        QCOMPARE(displayedCount(), 1);
        QVERIFY(!views->panelWindow() || !views->panelWindow()->isVisible());

        // The server invokes the notification's action, as a click on it does.
        QVERIFY(dunstctl({u"action"_s, u"0"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(views->panelWindow() && views->panelWindow()->isVisible(),
                                 timeoutMs);

        // Ten more minutes critical: still the one notification.
        for (int i = 0; i < 150; ++i)
            tick(4);
        QTest::qWait(500);
        QCOMPARE(shown().size(), 1);
        QCOMPARE(state.firingAlerts(), QStringList{u"memory_critical"_s});

        // 60 s at a calm figure clear it (its notification is taken down) ...
        system.setMemory(50, 0.1);
        for (int i = 0; i < 16; ++i)
            tick(4);
        QVERIFY(state.firingAlerts().isEmpty());
        QCOMPARE(jsonAlerts(state), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(displayedCount(), 0, timeoutMs);
        // ... so a new episode is told at once, well inside the ten minutes.
        system.setMemory(97, 0.2);
        for (int i = 0; i < 9; ++i)
            tick(4);
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 2, timeoutMs);
        QVERIFY(shown().constLast().body.startsWith(u"RAM 97%"_s));
    }

    // Three failed polls of the watched server: "down" with the connection test's sentence;
    // its first answer after that: "back" with the outage's length, shown in place of "down".
    void serverDownThenBackInPlace()
    {
        forgetShown();
        storeSwitches({{u"memory_critical"_s, false}, {u"disk_low"_s, false}});
        TestHttpServer agent;
        agent.route("/stats", {500, "broken"});
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = u"web-1"_s;
        server.connectionType = ServerConnectionType::http;
        server.urlString = agent.url().toString() + u"/stats"_s;
        {
            QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
            settings.setValue(AppState::serversStorageKey, ServerListJson::encode({server}));
        }

        FixtureSystem system(40, 0);
        CoffeeManager coffee(CoffeeManager::Environment{
            QDBusConnection::sessionBus(), u"/nonexistent"_s, std::chrono::milliseconds(1000)});
        qint64 clockMs = 0;
        AppState::Environment environment{system.root(), &coffee};
        environment.remoteTimer = false;
        environment.clockMs = [&clockMs] { return clockMs; };
        environment.notificationBus = QDBusConnection::sessionBus();
        AppState state(environment); // its first poll starts now
        state.setLanguage(AppLanguage::en);
        auto pollDone = [&state] {
            return QTest::qWaitFor([&state] { return !state.isVpsLoading(); }, timeoutMs);
        };
        QVERIFY(pollDone());
        for (int poll = 2; poll <= 3; ++poll) {
            QVERIFY(state.firingAlerts().isEmpty());
            clockMs += 25000;
            state.refreshVps();
            QVERIFY(pollDone());
        }
        QCOMPARE(state.firingAlerts(), QStringList{u"server_down"_s});
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 1, timeoutMs);
        const Shown down = shown().constFirst();
        QCOMPARE(down.summary, u"web-1 is down"_s);
        QCOMPARE(down.body, L10n::text(L10nKey::httpErrGeneric, AppLanguage::en));
        QCOMPARE(down.urgency, u"CRITICAL"_s);

        // A fourth failure says nothing new.
        clockMs += 25000;
        state.refreshVps();
        QVERIFY(pollDone());
        QTest::qWait(300);
        QCOMPARE(shown().size(), 1);

        agent.route("/stats", {200, R"({"status":"online","hostname":"web-1",)"
                                    R"("ram":{"total_mb":4000,"used_mb":1000,"percent":25}})"});
        clockMs += 25000;
        state.refreshVps();
        QVERIFY(pollDone());
        QVERIFY(state.firingAlerts().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 2, timeoutMs);
        const Shown back = shown().constLast();
        QCOMPARE(back.summary, u"web-1 is back after 1 min"_s); // from 0 s to 100 s
        QCOMPARE(back.urgency, u"NORMAL"_s);
        // In place of "down": the same notification, not a second one.
        QCOMPARE(back.id, down.id);
        QCOMPARE(displayedCount(), 1);
    }

    // The other servers of the list fall under the same rule, but their news shares one
    // notification and comes at most once a minute: two servers going down make one message,
    // and the active server, which answers, makes none.
    void otherServersDownShareOneNotification()
    {
        forgetShown();
        storeSwitches({{u"memory_critical"_s, false}, {u"disk_low"_s, false}});
        TestHttpServer agent;
        agent.route("/ok", {200, R"({"status":"online","hostname":"web-1",)"
                                 R"("ram":{"total_mb":4000,"used_mb":1000,"percent":25}})"});
        agent.route("/broken", {500, "broken"});
        QList<VpsServerConfig> servers;
        for (const auto& [name, path] :
             {std::pair{u"web-1"_s, u"/ok"_s}, std::pair{u"db-1"_s, u"/broken"_s},
              std::pair{u"cache-1"_s, u"/broken"_s}}) {
            VpsServerConfig server;
            server.id = QUuid::createUuid();
            server.name = name;
            server.connectionType = ServerConnectionType::http;
            server.urlString = agent.url().toString() + path;
            servers.append(server);
        }
        {
            QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
            settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
        }

        FixtureSystem system(40, 0);
        CoffeeManager coffee(CoffeeManager::Environment{
            QDBusConnection::sessionBus(), u"/nonexistent"_s, std::chrono::milliseconds(1000)});
        qint64 clockMs = 0;
        AppState::Environment environment{system.root(), &coffee};
        environment.fleetIntervalMs = 200;
        environment.clockMs = [&clockMs] { return clockMs; };
        environment.notificationBus = QDBusConnection::sessionBus();
        AppState state(environment);
        state.setLanguage(AppLanguage::en);
        QCOMPARE(state.activeServerOrDefault().name, u"web-1"_s);
        // Time goes on by a poll's interval at each look.
        QTRY_VERIFY_WITH_TIMEOUT((clockMs += 25000, !shown().isEmpty()), timeoutMs);
        const Shown down = shown().constFirst();
        QVERIFY2(down.summary == u"db-1 is down"_s || down.summary == u"cache-1 is down"_s,
                 qPrintable(down.summary));
        QCOMPARE(down.urgency, u"CRITICAL"_s);
        // The second server's fall waits for the minute to pass: nothing more shows meanwhile.
        const auto failing = [&state] {
            int count = 0;
            for (const QVariant& row : state.fleet())
                count += row.toMap().value(u"state"_s).toString() == u"failing"_s;
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(failing(), 2, timeoutMs);
        for (int look = 0; look < 20; ++look) {
            clockMs += 25000;
            QTest::qWait(100);
        }
        QCOMPARE(shown().size(), 1);
        QVERIFY(state.firingAlerts().isEmpty()); // the active server answers
    }
};

QTEST_MAIN(TestAlertNotify)
#include "tst_alertnotify.moc"
