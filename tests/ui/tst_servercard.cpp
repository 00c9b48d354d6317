#include "AppState.h"

#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"
#include "QuickItems.h"
#include "ServerListJson.h"
#include "TestHttpServer.h"
#include <QAccessible>

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray fullSample = R"({"status":"online","hostname":"web-1",
    "ram":{"total_mb":3907.9,"used_mb":1843.6,"percent":47.2},"load":[0.425,0.3,0.2],
    "uptime":"3d 4h","disk":{"total_gb":40.7,"used_gb":12.2}})";

struct Agent {
    TestHttpServer http;
    explicit Agent(const QByteArray& body, int delayMs = 0)
    {
        TestHttpServer::Reply reply;
        reply.body = body;
        reply.delayMs = delayMs;
        http.route("/stats", reply);
    }
    [[nodiscard]] VpsServerConfig server(const QString& name, bool enabled = true) const
    {
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = name;
        server.connectionType = ServerConnectionType::http;
        server.urlString = http.url().toString() + QStringLiteral("/stats");
        server.isEnabled = enabled;
        return server;
    }
};

void storeServers(const QList<VpsServerConfig>& servers)
{
    QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
    settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
}

// The panel over a real store whose server list was stored before it started.
struct Panel {
    FixtureSystem system;
    CoffeeManager coffee{{QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"), 1000ms}};
    AppState state;
    std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);

    // `watch`: every server is polled, each once every 300 ms.
    explicit Panel(bool watch = false)
        : state({.systemRoot = system.root(),
                 .coffee = &coffee,
                 .remoteTimer = watch,
                 .fleetIntervalMs = 300})
    {
        views->showPanelAt(QPoint(500, 0));
        if (window())
            QVERIFY(QTest::qWaitForWindowExposed(window()));
    }
    ~Panel() { QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 20000); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    QQuickWindow* window() const { return quickWindow(views->panelWindow()); }

    QList<QObject*> all(const QString& name) const
    {
        QList<QObject*> found;
        if (window())
            QuickItems::collect(window()->contentItem(), name, found);
        return found;
    }
    QQuickItem* item(const QString& name) const
    {
        const QList<QObject*> found = all(name);
        return found.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(found.constFirst());
    }
    QString text(const QString& name) const
    {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const QString& name) const
    {
        QQuickItem* target = item(name);
        return target && target->isVisible();
    }
    QColor dot() const
    {
        return item(QStringLiteral("serverDot"))->property("color").value<QColor>();
    }
    QColor theme(const QString& colour) const
    {
        QQmlExpression expression(qmlContext(window()), window(),
                                  QStringLiteral("Theme.") + colour);
        return expression.evaluate().value<QColor>();
    }
    void click(QQuickItem* target) const
    {
        QVERIFY(target);
        QTest::mouseClick(
            window(), Qt::LeftButton, {},
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void click(const QString& name) const { click(item(name)); }
    QStringList figures() const
    {
        QStringList out;
        for (const char* name :
             {"figureRamValue", "figureLoadValue", "figureDiskValue", "figureUptimeValue"})
            out.append(text(QString::fromLatin1(name)));
        return out;
    }
};

} // namespace

class TestServerCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QFile::remove(AppState::settingsPath()); }

    void noServers()
    {
        Panel panel;
        QVERIFY(panel.window());
        QCOMPARE(panel.dot(), panel.theme(QStringLiteral("secondary")));
        QCOMPARE(panel.text(QStringLiteral("serverTitle")), QStringLiteral("REMOTE VPS TELEMETRY"));
        QVERIFY(!panel.shown(QStringLiteral("serverRefreshButton")));
        QVERIFY(!panel.shown(QStringLiteral("serverSpinner")));
        QCOMPARE(panel.text(QStringLiteral("configureLabel")), QStringLiteral("Configure"));
        QVERIFY(panel.shown(QStringLiteral("serverEmptyBody")));
        QVERIFY(!panel.shown(QStringLiteral("serverFigures")));

        // Both buttons open the manager on an empty add form.
        QSignalSpy requested(&panel.state, &AppState::serverManagerRequested);
        for (const char* button : {"configureButton", "addServerButton"}) {
            panel.state.cancelServerEdit();
            panel.click(QString::fromLatin1(button));
            QVERIFY(panel.state.isShowingAddServer());
            QVERIFY(panel.state.editingServerId().isNull());
        }
        QCOMPARE(requested.size(), 2);
        panel.state.setLanguage(AppLanguage::pl);
        QTRY_COMPARE(panel.text(QStringLiteral("configureLabel")), QStringLiteral("Konfiguruj"));
    }

    void serversButNoneEnabled()
    {
        Agent agent(fullSample);
        storeServers({agent.server(QStringLiteral("web-1"), false)});
        Panel panel;
        QVERIFY(panel.shown(QStringLiteral("serverEmptyBody")));
        QCOMPARE(panel.dot(), panel.theme(QStringLiteral("secondary")));
        QCOMPARE(panel.text(QStringLiteral("configureLabel")), QStringLiteral("Servers"));
        QVERIFY(!panel.shown(QStringLiteral("serverRefreshButton")));
        panel.state.startAddServer();
        panel.click(QStringLiteral("configureButton"));
        QVERIFY(!panel.state.isShowingAddServer()); // the table, no form
        QCOMPARE(panel.state.serverTestMessage(), QString());
    }

    void oneServerPendingThenFigures()
    {
        Agent agent(fullSample, 1500);
        storeServers({agent.server(QStringLiteral("web-1"))});
        Panel panel;
        // First fetch not back yet: red dot, spinner, the connecting row.
        QCOMPARE(panel.text(QStringLiteral("serverTitle")), QStringLiteral("WEB-1"));
        QCOMPARE(panel.dot(), panel.theme(QStringLiteral("red")));
        QVERIFY(panel.shown(QStringLiteral("serverSpinner")));
        QVERIFY(!panel.shown(QStringLiteral("serverRefreshButton")));
        QVERIFY(panel.shown(QStringLiteral("serverConnecting")));
        QCOMPARE(panel.text(QStringLiteral("connectingText")),
                 QStringLiteral("Connecting to node web-1..."));
        QVERIFY(!panel.shown(QStringLiteral("serverChips")));
        QCOMPARE(panel.text(QStringLiteral("configureLabel")), QStringLiteral("Servers"));

        QTRY_VERIFY_WITH_TIMEOUT(panel.shown(QStringLiteral("serverFigures")), 10000);
        QCOMPARE(panel.dot(), panel.theme(QStringLiteral("green")));
        QVERIFY(panel.shown(QStringLiteral("serverRefreshButton")));
        QVERIFY(!panel.shown(QStringLiteral("serverConnecting")));
        QCOMPARE(panel.figures(), (QStringList{QStringLiteral("1843/3907M"), QStringLiteral("0.42"),
                                               QStringLiteral("12/40G"), QStringLiteral("3d 4h")}));

        // Refresh shows the spinner again.
        panel.click(QStringLiteral("serverRefreshButton"));
        QVERIFY(panel.state.isVpsLoading());
        QTRY_VERIFY(panel.shown(QStringLiteral("serverSpinner")));
    }

    void figures_data()
    {
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("expected");
        const QString none = QStringLiteral("--");
        QTest::newRow("no disk block")
            << QByteArray(R"({"ram":{"total_mb":2048,"used_mb":512},"load":[1.005],"uptime":"5h"})")
            << true
            << QStringList{QStringLiteral("512/2048M"), QStringLiteral("1.00"), none,
                           QStringLiteral("5h")};
        QTest::newRow("empty load, status only") << QByteArray(R"({"status":"ONLINE","load":[]})")
                                                 << true << QStringList{none, none, none, none};
        QTest::newRow("other status, no ram")
            << QByteArray(R"({"status":"booting","disk":{"total_gb":10,"used_gb":-0.5}})") << false
            << QStringList{none, none, QStringLiteral("0/10G"), none};
        QTest::newRow("huge and overflowing figures")
            << QByteArray(R"({"ram":{"total_mb":1e300,"used_mb":-1e300},)"
                          R"("disk":{"total_gb":1e30,"used_gb":1}})")
            << true
            << QStringList{QStringLiteral("-9200000000000000000/9200000000000000000M"), none,
                           QStringLiteral("1/9200000000000000000G"), none};
        QTest::newRow("uptime on one line")
            << QByteArray(R"({"status":"online","uptime":"3d\n4h\u2028x"})") << true
            << QStringList{none, none, none, QStringLiteral("3d 4h x")};
    }
    void figures()
    {
        QFETCH(QByteArray, sample);
        QFETCH(bool, online);
        QFETCH(QStringList, expected);
        Agent agent(sample);
        storeServers({agent.server(QStringLiteral("node"))});
        Panel panel;
        QTRY_VERIFY_WITH_TIMEOUT(!panel.state.isVpsLoading(), 10000);
        QVERIFY2(panel.state.hasVps(), "the agent's sample was not taken");
        QTRY_VERIFY(panel.shown(QStringLiteral("serverFigures")));
        QCOMPARE(panel.figures(), expected);
        QCOMPARE(panel.dot(),
                 panel.theme(online ? QStringLiteral("green") : QStringLiteral("red")));
    }

    void chipsSwitchServers()
    {
        Agent first(fullSample);
        Agent second(R"({"status":"online","hostname":"db","load":[2.5]})", 1500);
        const VpsServerConfig a = first.server(QStringLiteral("web-1"));
        const VpsServerConfig b = second.server(QStringLiteral("db-1"));
        storeServers({a, b});
        Panel panel;
        QTRY_VERIFY_WITH_TIMEOUT(panel.shown(QStringLiteral("serverFigures")), 10000);
        QVERIFY(panel.shown(QStringLiteral("serverChips")));
        QList<QObject*> chips = panel.all(QStringLiteral("serverChip"));
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->property("label").toString(), QStringLiteral("web-1"));
        QCOMPARE(chips[0]->property("selected").toBool(), true);
        QCOMPARE(chips[1]->property("selected").toBool(), false);

        // A switch keeps the figures under the new name, with the spinner, until the answer.
        panel.click(qobject_cast<QQuickItem*>(chips[1]));
        QCOMPARE(panel.state.selectedServerId(), b.id);
        QTRY_COMPARE(panel.text(QStringLiteral("serverTitle")), QStringLiteral("DB-1"));
        QVERIFY(panel.shown(QStringLiteral("serverSpinner")));
        QCOMPARE(panel.figures().constFirst(), QStringLiteral("1843/3907M"));
        chips = panel.all(QStringLiteral("serverChip"));
        QTRY_COMPARE(chips[1]->property("selected").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(panel.figures().at(1), QStringLiteral("2.50"), 10000);
        QCOMPARE(panel.figures().constFirst(), QStringLiteral("--"));

        // The selection gone from the settings: no chip is selected.
        panel.state.setSelectedServerId(QUuid());
        QTRY_VERIFY(!panel.all(QStringLiteral("serverChip")).at(0)->property("selected").toBool());
        QVERIFY(!panel.all(QStringLiteral("serverChip")).at(1)->property("selected").toBool());
    }

    void checkRetriesAFailedFetch()
    {
        TestHttpServer agent; // nothing answers on /stats
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("gone");
        server.connectionType = ServerConnectionType::http;
        server.urlString = agent.url().toString() + QStringLiteral("/stats");
        storeServers({server});
        Panel panel;
        QTRY_VERIFY_WITH_TIMEOUT(!panel.state.isVpsLoading(), 10000);
        QVERIFY(panel.shown(QStringLiteral("checkButton")));
        QCOMPARE(panel.dot(), panel.theme(QStringLiteral("red")));
        const qsizetype before = agent.requests().size();
        panel.click(QStringLiteral("checkButton"));
        QTRY_COMPARE_WITH_TIMEOUT(agent.requests().size(), before + 1, 10000);
    }

    // After a fetch failed, the row says why in the connection test's own words and since
    // when; while the first fetch runs it still reads as connecting. The Check button stays.
    void failedFetchSaysWhyAndSinceWhen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("since");
        QTest::newRow("token refused (401)")
            << 401 << AppLanguage::en
            << QStringLiteral("The HTTP agent refused the API token. Copy the token again from "
                              "the agent's installer output.")
            << QStringLiteral(" (since %1)");
        QTest::newRow("token refused (403), Polish")
            << 403 << AppLanguage::pl
            << QString::fromUtf8("Agent HTTP odrzucił token API. Skopiuj token ponownie z wyniku "
                                 "instalatora agenta.")
            << QStringLiteral(" (od %1)");
        QTest::newRow("server error") << 500 << AppLanguage::en
                                      << QStringLiteral("No valid response from HTTP Agent URL. "
                                                        "Check the URL, port, and API token.")
                                      << QStringLiteral(" (since %1)");
    }
    void failedFetchSaysWhyAndSinceWhen()
    {
        QFETCH(int, status);
        QFETCH(AppLanguage, language);
        QFETCH(QString, sentence);
        QFETCH(QString, since);
        TestHttpServer agent;
        TestHttpServer::Reply refused;
        refused.status = status;
        refused.body = "{}";
        refused.delayMs = 600;
        agent.route("/stats", refused);
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("vm");
        server.connectionType = ServerConnectionType::http;
        server.urlString = agent.url().toString() + QStringLiteral("/stats");
        server.apiKey = QStringLiteral("wrong");
        storeServers({server});
        const QTime before = QTime::currentTime();
        Panel panel;
        panel.state.setLanguage(language);
        panel.state.refreshVps();
        QTRY_VERIFY(panel.shown(QStringLiteral("connectingText")));
        QVERIFY(panel.text(QStringLiteral("connectingText")).endsWith(QStringLiteral(" vm...")));
        QTRY_VERIFY_WITH_TIMEOUT(!panel.state.isVpsLoading(), 10000);
        const QString shown = panel.text(QStringLiteral("connectingText"));
        const QTime after = QTime::currentTime();
        QStringList expected;
        for (const QTime& t : {before, after})
            expected.append(sentence + since.arg(t.toString(QStringLiteral("HH:mm"))));
        QVERIFY2(expected.contains(shown), qPrintable(shown));
        QVERIFY(panel.shown(QStringLiteral("checkButton")));
        QCOMPARE(panel.dot(), panel.theme(QStringLiteral("red")));

        // Failing again keeps the first time; an answer clears the line.
        panel.click(QStringLiteral("checkButton"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.state.isVpsLoading(), 5000);
        QVERIFY(panel.shown(QStringLiteral("connectingText")));
        QCOMPARE(panel.text(QStringLiteral("connectingText")), shown);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.state.isVpsLoading(), 10000);
        QCOMPARE(panel.state.vpsFailure(), shown);
        TestHttpServer::Reply fine;
        fine.body = fullSample;
        agent.route("/stats", fine);
        panel.click(QStringLiteral("checkButton"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.shown(QStringLiteral("serverFigures")), 10000);
        QCOMPARE(panel.state.vpsFailure(), QString());
    }

    // A password that could not be read this run (no secret service here) is asked for: the
    // card says so, and its button opens the edit form on the password.
    void passwordNeeded()
    {
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("vm");
        server.host = QStringLiteral("127.0.0.1");
        server.port = 1; // nothing listens: a fetch that slipped through fails at once
        storeServers({server});
        Panel panel;
        QVERIFY(panel.state.activeServerNeedsPassword());
        QTRY_VERIFY(panel.shown(QStringLiteral("connectingText")));
        QCOMPARE(panel.text(QStringLiteral("connectingText")), QStringLiteral("Password needed"));
        QSignalSpy requested(&panel.state, &AppState::serverManagerRequested);
        QSignalSpy focus(&panel.state, &AppState::formFocusRequested);
        panel.click(QStringLiteral("passwordButton"));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus.constFirst().constFirst().toString(), QStringLiteral("password"));
        QCOMPARE(panel.state.editingServerId(), server.id);
        QCOMPARE(panel.state.inputServerAuthType(), QStringLiteral("password"));

        // Typed again, the password is no longer needed.
        panel.state.setInputServerPassword(QStringLiteral("secret"));
        panel.state.saveCurrentServerIgnoringTest();
        QVERIFY(!panel.state.activeServerNeedsPassword());
        QTRY_VERIFY(
            !panel.text(QStringLiteral("connectingText")).contains(QStringLiteral("Password")));
    }

    // The other servers under the card: failing ones first, one line, "+N" for the rest, and a
    // click makes one the active server.
    void stripOfTheOtherServers()
    {
        Agent agent(R"({"status":"online","ram":{"total_mb":1000,"used_mb":500}})");
        TestHttpServer closed;
        const QString closedUrl = closed.url().toString() + QStringLiteral("/stats");
        closed.close();
        QList<VpsServerConfig> servers{agent.server(QStringLiteral("main"))};
        for (int i = 0; i < 10; ++i)
            servers.append(agent.server(QStringLiteral("server-number-%1").arg(i)));
        VpsServerConfig down = agent.server(QStringLiteral("down-1"));
        down.urlString = closedUrl;
        servers.append(down);
        storeServers(servers);
        Panel panel(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel.state.allServersPolled(), 20000);
        QTRY_VERIFY(panel.shown(QStringLiteral("fleetStrip")));
        const QList<QObject*> chips = panel.all(QStringLiteral("fleetChip"));
        QVERIFY(chips.size() >= 2);
        QVERIFY(chips.size() < 11);
        QCOMPARE(chips[0]->property("state").toString(), QStringLiteral("failing"));
        QVERIFY(QAccessible::queryAccessibleInterface(chips[0])
                    ->text(QAccessible::Name)
                    .startsWith(QStringLiteral("down-1: ")));
        for (qsizetype i = 1; i < chips.size(); ++i)
            QCOMPARE(chips[i]->property("state").toString(), QStringLiteral("online"));
        // One line: everything within the strip's width.
        QQuickItem* strip = panel.item(QStringLiteral("fleetStrip"));
        QQuickItem* more = panel.item(QStringLiteral("fleetMore"));
        QVERIFY(more && more->isVisible());
        QCOMPARE(more->property("text").toString(),
                 QStringLiteral("+") + QString::number(11 - chips.size()));
        const QPointF end = more->mapToItem(strip, QPointF(more->width(), more->height()));
        QVERIFY2(end.x() <= strip->width() + 0.5, qPrintable(QString::number(end.x())));
        QVERIFY(end.y() <= strip->height() + 0.5);
        // The active server is not in the strip.
        for (QObject* chip : chips)
            QVERIFY(!QAccessible::queryAccessibleInterface(chip)
                         ->text(QAccessible::Name)
                         .startsWith(u"main"));
        // Clicked where it is drawn: once the row has laid the chips out side by side.
        const auto left = [&chips](int i) {
            return qobject_cast<QQuickItem*>(chips[i])->mapToScene(QPointF()).x();
        };
        QTRY_VERIFY(left(1) > left(0));
        panel.click(qobject_cast<QQuickItem*>(chips[1]));
        QTRY_COMPARE(panel.state.activeServer()->name, servers[1].name);
        // Switched off, the strip goes.
        panel.state.setWatchAllServers(false);
        QTRY_VERIFY(!panel.shown(QStringLiteral("fleetStrip")));
    }
};

QTEST_MAIN(TestServerCard)
#include "tst_servercard.moc"
