/*
 * Stores a server list in the settings, starts an AppState on it and checks what its FleetPoller
 * reports while the event loop runs. The store polls the active server itself and the fleet poller
 * takes the others, so these tests tell the two apart by server id, by the polled signal and by
 * the requests a test server has counted. The list has to be stored before the AppState is built,
 * because that is when it is read. Settings are the state shared between tests, and they are
 * removed before each one.
 */
#include "AgentProcess.h"
#include "AppState.h"
#include "KeyringDaemon.h"
#include "L10n.h"
#include "ServerListJson.h"
#include "TerminalLine.h"
#include "TestHttpServer.h"
#include "TestSshServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray laptopRoot = TESTS_DIR "/telemetry/fixtures/laptop-16g";

// The figures are fixed, so a reply stands for 1000 of 4000 MB of memory, which is 25 %. The host
// name goes into the JSON text unescaped: pass names without quotes or backslashes.
QByteArray agentJson(const QString& hostname)
{
    return QStringLiteral(R"({"status":"online","hostname":"%1","ram":{"total_mb":4000,)"
                          R"("used_mb":1000},"load":[0.42,0.3,0.2],)"
                          R"("uptime":"3d 4h","disk":{"total_gb":40,"used_gb":10}})")
        .arg(hostname)
        .toUtf8();
}

// A delayMs above zero holds the reply back, which keeps a poll under way long enough for a test
// to act in the middle of it.
TestHttpServer::Reply answer(const QByteArray& body, int status = 200, int delayMs = 0)
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

// Each call makes a new id, so two entries with the same name or address are still different
// servers. The tests look up status by id and depend on this.
VpsServerConfig httpServer(const QString& name, const QString& url, const QString& token = {})
{
    VpsServerConfig server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.connectionType = ServerConnectionType::http;
    server.urlString = url;
    server.apiKey = token;
    return server;
}

QString agentUrl(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/stats").arg(port);
}

// The list as the store finds it at start (secrets inside, as an older version wrote them).
void storeList(const QList<VpsServerConfig>& servers, const QUuid& selected)
{
    QJsonArray array;
    for (const VpsServerConfig& server : servers) {
        // The two secrets are inserted after encoding, so the stored record holds them whatever
        // encodeRecord() itself writes.
        QJsonObject object = ServerListJson::encodeRecord(server);
        object.insert(QStringLiteral("password"), server.password);
        object.insert(QStringLiteral("apiKey"), server.apiKey);
        array.append(object);
    }
    // The settings object is local: its destructor writes pending changes out, so the list is in
    // the file when this function returns and an AppState built next finds it.
    QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
    settings.setValue(AppState::serversStorageKey, QJsonDocument(array).toJson());
    settings.setValue(AppState::selectedServerStorageKey, ServerIds::canonical(selected));
}

// Tests pass intervals of 300 to 1500 ms so that several fleet rounds fit into a few seconds. The
// interval does not govern the active server, which the store polls on its own schedule.
AppState::Environment environment(qint64 intervalMs, SshOptions ssh = {})
{
    AppState::Environment environment;
    environment.systemRoot = laptopRoot;
    environment.ssh = std::move(ssh);
    environment.fleetIntervalMs = intervalMs;
    return environment;
}

// A server without a status entry reads as notPolled, the same as one that is listed but has not
// been polled. A test that must tell a dropped server from a waiting one has to check
// serverStatus() for null instead.
ServerStatus::State stateOf(const AppState& state, const QUuid& id)
{
    const ServerStatus* status = state.serverStatus(id);
    return status ? status->state : ServerStatus::State::notPolled;
}

} // namespace

// Every server of the list is watched, through the real collectors: the test sshd (password and
// key), agents on loopback, and an agent that was stopped.
class TestFleet : public QObject {
    Q_OBJECT

    KeyringDaemon m_keyring;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the writable standard locations away from the user's own. It has to be
        // on before the first init(), which deletes the settings file. If the keyring does not
        // start, the check fails here and QtTest runs none of the tests.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_keyring.start());
    }
    // Runs before each test function, so a server list or selection stored by one test does not
    // reach the next.
    void init() { QFile::remove(AppState::settingsPath()); }

    // Two logins to one sshd, two running agents and one killed agent make up the list. The
    // password login is selected, so the store polls it and the other four are left to the fleet
    // poller.
    void fiveServersOneStopped()
    {
        TestSshServer sshd;
        if (!sshd.unavailableReason().isEmpty())
            QSKIP(qPrintable(sshd.unavailableReason()));
        AgentProcess first;
        AgentProcess second;
        AgentProcess stopped;
        QVERIFY(first.start());
        QVERIFY(second.start());
        QVERIFY(stopped.start());
        // The port is read while the agent still runs. Waiting for the process to end makes sure
        // nothing listens on that port when the first poll comes.
        const quint16 stoppedPort = stopped.port();
        stopped.process().kill();
        QVERIFY(stopped.process().waitForFinished(5000));

        VpsServerConfig byPassword;
        byPassword.id = QUuid::createUuid();
        byPassword.name = QStringLiteral("ssh-password");
        byPassword.host = QStringLiteral("127.0.0.1");
        byPassword.port = sshd.port();
        byPassword.user = TestSshServer::account;
        byPassword.authType = QStringLiteral("password");
        byPassword.password = sshd.password();
        // The copy keeps host, port and user, so the two entries differ in how they log in. It
        // needs its own id to count as another server, and its password is cleared so that the
        // login has to work with the key.
        VpsServerConfig byKey = byPassword;
        byKey.id = QUuid::createUuid();
        byKey.name = QStringLiteral("ssh-key");
        byKey.authType = QStringLiteral("key");
        byKey.password.clear();
        byKey.keyPath = sshd.clientKey();
        const QString token = QString::fromLatin1(AgentProcess::token);
        const VpsServerConfig agentOne =
            httpServer(QStringLiteral("agent-1"), agentUrl(first.port()), token);
        const VpsServerConfig agentTwo =
            httpServer(QStringLiteral("agent-2"), agentUrl(second.port()), token);
        const VpsServerConfig gone =
            httpServer(QStringLiteral("agent-stopped"), agentUrl(stoppedPort), token);
        storeList({byPassword, byKey, agentOne, agentTwo, gone}, byPassword.id);

        // Declared before the AppState and therefore destroyed after it: the askpass directory
        // exists for as long as polls can use it.
        QTemporaryDir scripts;
        SshOptions ssh;
        ssh.program = sshd.sshWrapper();
        ssh.askpassDirectory = scripts.path();
        AppState state(environment(1500, ssh));
        const FleetPoller& fleet = state.fleetPoller();
        QSignalSpy polled(&fleet, &FleetPoller::polled);
        // Never more than two polls at a time, the active server's included.
        int mostRunning = 0;
        connect(&fleet, &FleetPoller::statusChanged, this, [&fleet, &mostRunning] {
            mostRunning = std::max(mostRunning, fleet.running() + fleet.activeRunning());
        });
        QTimer probe;
        // Status changes alone might miss the moment when most polls overlap, so the timer also
        // samples the counts every 5 ms. Both lambdas add activeRunning() because running() leaves
        // the store's own poll out.
        connect(&probe, &QTimer::timeout, this, [&fleet, &mostRunning] {
            mostRunning = std::max(mostRunning, fleet.running() + fleet.activeRunning());
        });
        probe.start(5);

        QTRY_VERIFY_WITH_TIMEOUT(state.allServersPolled() && !state.isVpsLoading(), 40000);
        for (const VpsServerConfig& server : {byPassword, byKey, agentOne, agentTwo}) {
            QCOMPARE(stateOf(state, server.id), ServerStatus::State::online);
            const ServerStatus* status = state.serverStatus(server.id);
            QVERIFY(status->sample);
            QVERIFY(status->lastSeen.isValid());
            QVERIFY(ServerFigures::ramPercent(*status->sample));
        }
        const ServerStatus* failing = state.serverStatus(gone.id);
        // A server that has never answered has a state and an error text, but neither a time it
        // was last seen nor a sample.
        QCOMPARE(failing->state, ServerStatus::State::failing);
        QCOMPARE(failing->failure, L10n::text(L10nKey::httpErrGeneric, AppLanguage::en));
        QVERIFY(!failing->lastSeen.isValid());
        QVERIFY(!failing->sample);

        // The active server keeps its own poll and card; the fleet takes its results.
        QVERIFY(state.vps() && state.vps()->isOnline());
        QCOMPARE(state.activeServer()->id, byPassword.id);
        // A few more rounds: the stopped one keeps failing, the others stay online, and the
        // active server is never polled by the fleet.
        QTest::qWait(4000);
        // The spy has recorded since construction, so this covers the first round as well as the
        // later ones.
        for (const QList<QVariant>& call : std::as_const(polled))
            QVERIFY(call.at(0).value<VpsServerConfig>().id != byPassword.id);
        // The first round gives four signals, one for each server that is not active. A fifth
        // proves that some server was polled again.
        QVERIFY(polled.size() >= 5);
        QVERIFY2(mostRunning <= 2, qPrintable(QString::number(mostRunning)));
        // Guards the upper limit above: had the sampling never seen a poll, the maximum would be 0
        // and the limit would hold without meaning anything.
        QVERIFY(mostRunning >= 1);
        for (const VpsServerConfig& server : {byKey, agentOne, agentTwo})
            QCOMPARE(stateOf(state, server.id), ServerStatus::State::online);
        QCOMPARE(stateOf(state, gone.id), ServerStatus::State::failing);

        // The manager's rows and the status bar's line say the same.
        const QVariantList rows = state.fleet();
        // Rows keep the order of the stored list: index 2 is agent-1 and index 4 the stopped
        // agent. The servers array of the JSON line below is indexed the same way.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[4].toMap().value(QStringLiteral("state")).toString(),
                 QStringLiteral("failing"));
        QCOMPARE(rows[4].toMap().value(QStringLiteral("lastSeen")).toString(),
                 L10n::text(L10nKey::neverSeen, AppLanguage::en));
        QCOMPARE(rows[2].toMap().value(QStringLiteral("ram")).toString().endsWith(u'%'), true);
        const QJsonObject line =
            QJsonDocument::fromJson(TerminalLine::line(state, TerminalLine::Format::json)).object();
        const QJsonArray servers = line.value(QStringLiteral("servers")).toArray();
        QCOMPARE(servers.size(), 5);
        QCOMPARE(servers[0].toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("ssh-password"));
        QCOMPARE(servers[0].toObject().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("ssh"));
        QVERIFY(servers[0].toObject().value(QStringLiteral("online")).toBool());
        QVERIFY(servers[0].toObject().value(QStringLiteral("ram_percent")).isDouble());
        // isNull() is false for a missing key, so the error key must be present with an explicit
        // null when there is nothing to report. The same holds for ram_percent of the stopped
        // server.
        QVERIFY(servers[3].toObject().value(QStringLiteral("error")).isNull());
        const QJsonObject down = servers[4].toObject();
        QCOMPARE(down.value(QStringLiteral("kind")).toString(), QStringLiteral("http"));
        QVERIFY(!down.value(QStringLiteral("online")).toBool());
        QVERIFY(down.value(QStringLiteral("ram_percent")).isNull());
        QCOMPARE(down.value(QStringLiteral("error")).toString(),
                 L10n::text(L10nKey::httpErrGeneric, AppLanguage::en));
        const QString tooltip = line.value(QStringLiteral("tooltip")).toString();
        // The tooltip names the failing server and leaves out agent-1, which is online.
        QVERIFY(tooltip.contains(QStringLiteral("agent-stopped — ")));
        QVERIFY(!tooltip.contains(QStringLiteral("agent-1")));

        probe.stop();
        // With watching off no new fleet poll is due, and the two waits let those under way finish
        // before the sshd and the agents are torn down.
        state.setWatchAllServers(false);
        QTRY_VERIFY_WITH_TIMEOUT(fleet.running() == 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 30000);
    }

    // A server that keeps failing is polled less and less often, and as usual again once it
    // answers.
    void failingServerBacksOff()
    {
        TestHttpServer agent;
        agent.route("/stats", answer("{}", 500));
        TestHttpServer active;
        active.route("/stats", answer(agentJson(QStringLiteral("main"))));
        const VpsServerConfig main =
            httpServer(QStringLiteral("main"), active.url().toString() + QStringLiteral("/stats"));
        const VpsServerConfig flaky =
            httpServer(QStringLiteral("flaky"), agent.url().toString() + QStringLiteral("/stats"));
        // The main server is active, so flaky is the only one the fleet polls. Each polled signal,
        // and so each entry in times, belongs to it.
        storeList({main, flaky}, main.id);
        constexpr qint64 interval = 300;
        AppState state(environment(interval));
        QList<qint64> times;
        QElapsedTimer clock;
        clock.start();
        connect(&state.fleetPoller(), &FleetPoller::polled, this,
                [&times, &clock] { times.append(clock.elapsed()); });
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 5, 20000);
        QCOMPARE(stateOf(state, flaky.id), ServerStatus::State::failing);
        // Equal counts show that every poll so far failed and that none took place before the
        // connection above was made.
        QCOMPARE(state.serverStatus(flaky.id)->failuresInRow, int(times.size()));
        // After failures 1, 2, 3, 4: once, twice, four and eight times the interval.
        const qint64 expected[] = {interval, 2 * interval, 4 * interval, 8 * interval};
        // With an interval of 300 ms the gaps must reach 280, 580, 1180 and 2380 ms; the 20 ms
        // allow for timers firing slightly early. Only lower limits are checked, because a busy
        // machine can stretch a gap. The waits add up to 4.5 s, well inside the 20 s timeout.
        for (int i = 0; i < 4; ++i) {
            const qint64 gap = times[i + 1] - times[i];
            QVERIFY2(gap >= expected[i] - 20,
                     qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
        }
        // The wait stops growing at eight times the interval.
        QCOMPARE(state.fleetPoller().delayAfter(9), 8 * interval);

        // The next poll can still be a full 2400 ms away, as the long wait was set before the
        // agent recovered. The timeout therefore covers eight intervals plus 5 s.
        agent.route("/stats", answer(agentJson(QStringLiteral("flaky"))));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(state, flaky.id), ServerStatus::State::online,
                                  8 * interval + 5000);
        QCOMPARE(state.serverStatus(flaky.id)->failuresInRow, 0);
        QVERIFY(state.serverStatus(flaky.id)->lastSeen.isValid());
        // Two further polls are needed to measure one gap. Both come after the recovery, so
        // nothing of the long wait is left in it: the gap must be at least 280 and below 850 ms.
        const qsizetype afterRecovery = times.size();
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= afterRecovery + 2, 10000);
        const qint64 gap = times[afterRecovery + 1] - times[afterRecovery];
        // Back to the plain interval (well under the two times of a second failure).
        QVERIFY2(gap < 2 * interval + 250 && gap >= interval - 20,
                 qPrintable(QString::number(gap)));
    }

    // A deleted server is dropped at once: its poll under way is not applied, no other starts.
    void deletingStopsPolls()
    {
        TestHttpServer slow;
        slow.route("/stats", answer(agentJson(QStringLiteral("slow")), 200, 1500));
        TestHttpServer active;
        active.route("/stats", answer(agentJson(QStringLiteral("main"))));
        const VpsServerConfig main =
            httpServer(QStringLiteral("main"), active.url().toString() + QStringLiteral("/stats"));
        const VpsServerConfig doomed =
            httpServer(QStringLiteral("doomed"), slow.url().toString() + QStringLiteral("/stats"));
        storeList({main, doomed}, main.id);
        AppState state(environment(300));
        QSignalSpy polled(&state.fleetPoller(), &FleetPoller::polled);
        QSignalSpy changed(&state.fleetPoller(), &FleetPoller::statusChanged);
        // The request is counted while its reply is held back for 1.5 s, so the deletion below
        // falls in the middle of the poll.
        QTRY_COMPARE_WITH_TIMEOUT(slow.requests().size(), 1, 10000);
        QVERIFY(state.fleetPoller().running() == 1);
        state.deleteServer(doomed.id);
        QVERIFY(!state.serverStatus(doomed.id));
        // Changes up to this point may rightly name the deleted server, so the check further down
        // starts from this index.
        const qsizetype changesAtDelete = changed.size();
        // The reply comes 1.5 s later; far past it, nothing was applied or started.
        QTest::qWait(3000);
        // The 3 s are twice the reply delay and ten intervals of 300 ms, enough for a late result
        // or a new poll to show. The deleted server was the fleet's only one, so there must be no
        // polled signal at all.
        QCOMPARE(slow.requests().size(), 1);
        QCOMPARE(polled.size(), 0);
        for (qsizetype i = changesAtDelete; i < changed.size(); ++i)
            QVERIFY(changed[i].at(0).toUuid() != doomed.id);
        QVERIFY(!state.serverStatus(doomed.id));
        QCOMPARE(state.fleetPoller().running(), 0);
        for (const QVariant& row : state.fleet())
            QVERIFY(row.toMap().value(QStringLiteral("name")).toString() != u"doomed");
    }

    // Switched off, only the active server is known; the switch is kept for the next start.
    void watchAllSwitch()
    {
        TestHttpServer agents;
        agents.route("/stats", answer(agentJson(QStringLiteral("x"))));
        const QString url = agents.url().toString() + QStringLiteral("/stats");
        const VpsServerConfig main = httpServer(QStringLiteral("main"), url);
        const VpsServerConfig other = httpServer(QStringLiteral("other"), url);
        storeList({main, other}, main.id);
        {
            // The inner scope destroys this AppState before the next one is built, as a quit and a
            // new start would.
            AppState state(environment(300));
            QVERIFY(state.watchAllServers());
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(state, other.id), ServerStatus::State::online, 10000);
            state.setWatchAllServers(false);
            // Checked without waiting: switching off drops the status of the other server at once,
            // while that of the active one stays.
            QCOMPARE(stateOf(state, other.id), ServerStatus::State::notPolled);
            QCOMPARE(stateOf(state, main.id), ServerStatus::State::online);
            QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 10000);
        }
        AppState state(environment(300));
        QVERIFY(!state.watchAllServers());
        QSignalSpy polled(&state.fleetPoller(), &FleetPoller::polled);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(state, main.id), ServerStatus::State::online, 10000);
        QTest::qWait(1000);
        // The second had room for about three polls at 300 ms. The active server came online
        // without a polled signal, since the store's own poll does not emit one.
        QCOMPARE(polled.size(), 0);
        QCOMPARE(stateOf(state, other.id), ServerStatus::State::notPolled);
        // A server that is not watched keeps its row, with the state shown as unknown.
        QCOMPARE(state.fleet()[1].toMap().value(QStringLiteral("state")).toString(),
                 QStringLiteral("unknown"));
        state.setWatchAllServers(true);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(state, other.id), ServerStatus::State::online, 10000);
    }

    // Selecting another server: the fleet stops polling it (the store's own poll does), and
    // the one that was active joins the fleet.
    void activeServerIsPolledOnce()
    {
        // Each server entry has its own HTTP server, so the request counts tell which of the two
        // was polled.
        TestHttpServer one;
        one.route("/stats", answer(agentJson(QStringLiteral("one"))));
        TestHttpServer two;
        two.route("/stats", answer(agentJson(QStringLiteral("two"))));
        const VpsServerConfig first =
            httpServer(QStringLiteral("one"), one.url().toString() + QStringLiteral("/stats"));
        const VpsServerConfig second =
            httpServer(QStringLiteral("two"), two.url().toString() + QStringLiteral("/stats"));
        storeList({first, second}, first.id);
        AppState state(environment(400));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(state, second.id), ServerStatus::State::online, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 10000);
        state.selectServer(second.id);
        QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 10000);
        QTest::qWait(300); // a fleet poll of `second` that was already running ends
        // Counted only after the poll that follows the selection has ended, so that request is not
        // mistaken for one by the fleet.
        const qsizetype before = two.requests().size();
        const qsizetype firstBefore = one.requests().size();
        QTest::qWait(2000);
        // The store polls the active one every 25 s: none of these 2 s went to it.
        QCOMPARE(two.requests().size(), before);
        // At 400 ms about five polls fit into the 2 s. Asking for three leaves room for the time
        // the requests take.
        QVERIFY(one.requests().size() >= firstBefore + 3);
    }
};

// The tests need an event loop for timers, sockets and signals but no display, so the guiless main
// is enough.
QTEST_GUILESS_MAIN(TestFleet)
#include "tst_fleet.moc"
