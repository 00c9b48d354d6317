/*
 * Exercises how AppState manages monitored servers: the stored list and selection, secrets in the
 * keyring, polling over HTTP and SSH, the menu bar text and the add/edit form. Tests that need
 * earlier data write it to the settings or keyring first and then build a Store, because AppState
 * reads both when it is constructed. Replies arrive through the event loop, so assertions poll
 * with the QTRY macros or wait for a coroutine. The settings file is shared and removed before
 * each test, while one keyring daemon serves the whole class.
 */
#include "AppState.h"
#include "KeyringDaemon.h"
#include "ServerListJson.h"
#include "TestHttpServer.h"
#include "TestSshServer.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

namespace {

// The two overloads let sl() take literals and QStrings side by side; literals are decoded as
// UTF-8.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
QString text(const QString& text)
{
    return text;
}
// Expands to one text() call per argument, so sl("A2", "B") gives the list {"A2", "B"} and the
// argument order is the list order.
template <typename... T> QStringList sl(const T&... texts)
{
    return {text(texts)...};
}

const QByteArray laptopRoot = TESTS_DIR "/telemetry/fixtures/laptop-16g";

// Only the host name and the used memory vary. Tests tell servers apart by the host name; the
// percentage is a fixed figure and does not follow usedMb.
QByteArray agentJson(const QString& hostname, int usedMb = 1843)
{
    return QStringLiteral(R"({"status":"online","hostname":"%1","ram":{"total_mb":3907,)"
                          R"("used_mb":%2,"percent":47.2},"load":[0.42,0.3,0.2],)"
                          R"("uptime":"3d 4h","disk":{"total_gb":40,"used_gb":12}})")
        .arg(hostname)
        .arg(usedMb)
        .toUtf8();
}

// The delay holds the reply back, which gives a test time to look at the state while a fetch is
// still running.
TestHttpServer::Reply answer(const QByteArray& body, int delayMs = 0, int status = 200)
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

// Each call opens a new QSettings on the store's own file. The object dies at the end of the
// calling expression, and its destructor writes pending changes out, so a Store built afterwards
// finds them.
QSettings settings()
{
    return QSettings(AppState::settingsPath(), QSettings::IniFormat);
}

// Makes a record with a fresh id, so keyring accounts derived from it do not collide between
// tests. An empty url leaves just "/stats" as the address, which is enough where the answer does
// not matter.
VpsServerConfig httpRecord(const QString& name, const QUrl& url)
{
    VpsServerConfig server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.connectionType = ServerConnectionType::http;
    server.urlString = url.toString() + QStringLiteral("/stats");
    return server;
}

void storeList(const QList<VpsServerConfig>& servers)
{
    // Written as an older version would: the secrets still inside the list.
    QJsonArray array;
    // encodeRecord is followed by explicit inserts of both secrets. Records without secrets
    // therefore carry empty strings here, which must not be taken for values to store.
    for (const VpsServerConfig& server : servers) {
        QJsonObject object = ServerListJson::encodeRecord(server);
        object.insert(QStringLiteral("password"), server.password);
        object.insert(QStringLiteral("apiKey"), server.apiKey);
        array.append(object);
    }
    settings().setValue(AppState::serversStorageKey, QJsonDocument(array).toJson());
}

// A value that does not decode gives an empty list, the same as a stored empty list. Where that
// difference matters, a test must also look at the raw key.
QList<VpsServerConfig> storedList()
{
    return ServerListJson::decode(settings().value(AppState::serversStorageKey).toByteArray())
        .value_or(QList<VpsServerConfig>{});
}

QStringList names(const QList<VpsServerConfig>& servers)
{
    QStringList out;
    for (const VpsServerConfig& server : servers)
        out.append(server.name);
    return out;
}

// ssh that fails at once, for tests whose SSH servers are never meant to answer.
SshOptions failingSsh()
{
    SshOptions options;
    // /bin/false exits at once with a failure, so a poll of an SSH record ends quickly and without
    // network traffic.
    options.program = QStringLiteral("/bin/false");
    return options;
}

// The store over the laptop fixture, with the remote timer off so that only the test starts
// fetches.
struct Store {
    // Declared before state because state's initializer uses home.path(). The reverse order of
    // destruction also keeps the directory in place until AppState is gone.
    QTemporaryDir home;
    AppState state;

    explicit Store(SshOptions ssh = failingSsh())
        : state(AppState::Environment{.systemRoot = laptopRoot,
                                      .ssh = std::move(ssh),
                                      .home = home.path(),
                                      .remoteTimer = false})
    {
    }
    // Waits for running fetches before the members go. Test servers declared ahead of the Store
    // outlive it and can still answer during this wait.
    ~Store() { QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 30000); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Counts the replies the store's network access has finished (late ones included).
    int finishedReplies()
    {
        if (!m_watched) {
            // The first fetch makes the network access; it exists once a fetch ran.
            auto* network = state.findChild<QNetworkAccessManager*>();
            if (!network)
                return 0;
            QObject::connect(network, &QNetworkAccessManager::finished, [this] { ++m_finished; });
            m_watched = true;
        }
        return m_finished;
    }

    // Passes no id, so every call creates a new record. Host, password, key path and API key stay
    // empty, and "/stats" is appended to the url as in httpRecord().
    void add(const QString& name, const QUrl& url, bool enabled = true)
    {
        state.addOrUpdateServer(std::nullopt, name, ServerConnectionType::http, {}, 22,
                                QStringLiteral("root"), QStringLiteral("password"), {}, {},
                                url.toString() + QStringLiteral("/stats"), {}, enabled);
    }

    const VpsServerConfig& server(const QString& name) const
    {
        for (const VpsServerConfig& s : state.servers()) {
            if (s.name == name)
                return s;
        }
        // qFatal ends the process, so a mistyped name stops the run here and no return value is
        // needed after the loop.
        qFatal("no server %s", qPrintable(name));
    }

private:
    int m_finished = 0;
    bool m_watched = false;
};

// Gives an empty string both without a sample and for a sample that has no host name, so polling
// comparisons can run before the first answer.
QString hostnameOf(const std::optional<VpsTelemetry>& vps)
{
    return vps && vps->hostname ? *vps->hostname : QString();
}

} // namespace

class TestServers : public QObject {
    Q_OBJECT

    KeyringDaemon m_keyring;

private Q_SLOTS:
    // Test mode points the standard paths at separate test locations and must be set before the
    // first AppState::settingsPath() call. The keyring daemon has to run before a Store tries to
    // read secrets.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_keyring.start());
    }
    // Runs before every test function and every data row, so no list or selection carries over.
    // The keyring is not emptied here; entries stay apart through the random record ids.
    void init() { QFile::remove(AppState::settingsPath()); }

    // Without servers the menu bar ends with the local figures and has no server suffix. Starting
    // must not write an empty list either, which is why the last check looks for the key itself.
    void firstStart()
    {
        Store store;
        QVERIFY(store.state.servers().isEmpty());
        QVERIFY(store.state.selectedServerId().isNull());
        QVERIFY(!store.state.activeServer());
        QVERIFY(!store.state.vps());
        QVERIFY(!store.state.isVpsLoading());
        QVERIFY(store.state.menuBarText().endsWith(u'G'));
        QVERIFY(!store.state.menuBarText().contains(QStringLiteral(" | \U0001F534")));
        QVERIFY(!settings().contains(AppState::serversStorageKey));
    }

    // Covers two sources at once. Old has its secrets inside the stored list, which the start must
    // move to the keyring. Second has an empty key in the list and a real one in the keyring, and
    // the empty one must not replace it.
    void movesStoredSecretsIntoTheKeyring()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(agentJson(QStringLiteral("web-1"))));
        VpsServerConfig old = httpRecord(QStringLiteral("Old"), agent.url());
        old.password = QStringLiteral("hunter2 zażółć");
        old.apiKey = QStringLiteral("token-1");
        VpsServerConfig second = httpRecord(QStringLiteral("Second"), agent.url());
        QVERIFY(KeyringDaemon::toolStore(ServerIds::apiKeyAccount(second.id), "kept-token"));
        storeList({old, second});

        Store store;
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::passwordAccount(old.id)),
                 old.password.toUtf8());
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::apiKeyAccount(old.id)),
                 QByteArray("token-1"));
        // The stored list no longer holds them; the records in memory do.
        const QByteArray raw = settings().value(AppState::serversStorageKey).toByteArray();
        // Only the ASCII part of the password is searched for, because JSON and settings encoding
        // may write the other letters differently.
        QVERIFY(!raw.contains("hunter2"));
        QVERIFY(!raw.contains("token-1"));
        QCOMPARE(storedList().size(), 2);
        QCOMPARE(store.state.servers().at(0).password, old.password);
        QCOMPARE(store.state.servers().at(0).apiKey, QStringLiteral("token-1"));
        QCOMPARE(store.state.servers().at(1).apiKey, QStringLiteral("kept-token"));
        // No stored selection: the first server; the start polls it.
        QCOMPARE(store.state.selectedServerId(), old.id);
        QTRY_COMPARE_WITH_TIMEOUT(hostnameOf(store.state.vps()), QStringLiteral("web-1"), 10000);
        // The first request already carries the token, so the secrets are in the record before the
        // first poll goes out.
        QVERIFY(agent.requests().constFirst().path.contains("key=token-1"));
    }

    // The ids are random, so "@1" and "@1lower" are placeholders for the second record's id and
    // are replaced in the test body. The two index columns differ for "unknown id": the selection
    // keeps the foreign id, while the first server is the active one.
    void storedSelection_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("selectedIndex"); // -1: the stored text itself, -2: none
        QTest::addColumn<int>("activeIndex");
        QTest::newRow("second") << QVariant(QStringLiteral("@1")) << 1 << 1;
        QTest::newRow("lower case id") << QVariant(QStringLiteral("@1lower")) << 1 << 1;
        QTest::newRow("not a uuid") << QVariant(QStringLiteral("web-1")) << 0 << 0;
        QTest::newRow("unknown id")
            << QVariant(QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF")) << -1 << 0;
        QTest::newRow("absent") << QVariant() << 0 << 0;
    }
    void storedSelection()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, selectedIndex);
        QFETCH(int, activeIndex);
        const QList<VpsServerConfig> list{httpRecord(QStringLiteral("A"), QUrl()),
                                          httpRecord(QStringLiteral("B"), QUrl())};
        storeList(list);
        if (stored == QStringLiteral("@1"))
            stored = ServerIds::canonical(list[1].id);
        else if (stored == QStringLiteral("@1lower"))
            stored = ServerIds::canonical(list[1].id).toLower();
        // An invalid QVariant means that no key is written at all, which is the "absent" row. The
        // comparison at the end then expects the key to be still absent.
        if (stored.isValid())
            settings().setValue(AppState::selectedServerStorageKey, stored);

        Store store;
        const QUuid expected =
            selectedIndex >= 0 ? list[selectedIndex].id : *ServerIds::parse(stored.toString());
        QCOMPARE(store.state.selectedServerId(), expected);
        QCOMPARE(store.state.activeServer()->id, list[activeIndex].id);
        QCOMPARE(settings().value(AppState::selectedServerStorageKey), stored); // not rewritten
    }

    // The port is a string here, and that makes the whole list unreadable. The store starts empty
    // but must keep the stored bytes, since writing its empty list back would destroy the user's
    // records.
    void unreadableListIsLeftAlone()
    {
        settings().setValue(AppState::serversStorageKey, QByteArray(R"([{"port":"22"}])"));
        Store store;
        QVERIFY(store.state.servers().isEmpty());
        QVERIFY(store.state.selectedServerId().isNull());
        QCOMPARE(settings().value(AppState::serversStorageKey).toByteArray(),
                 QByteArray(R"([{"port":"22"}])"));
    }

    void nameFallbacks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ServerConnectionType>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<AppLanguage>("lang");
        QTest::addColumn<QString>("expected");
        const auto ssh = ServerConnectionType::ssh;
        const auto http = ServerConnectionType::http;
        QTest::newRow("given, trimmed") << " web \n" << ssh << "h" << AppLanguage::en << "web";
        QTest::newRow("ssh host") << "" << ssh << " 203.0.113.10 " << AppLanguage::en
                                  << "203.0.113.10";
        QTest::newRow("ssh no host") << "  " << ssh << "" << AppLanguage::en << "SSH Server";
        QTest::newRow("ssh no host pl") << "" << ssh << "\t" << AppLanguage::pl << "Serwer SSH";
        QTest::newRow("http") << "" << http << "203.0.113.10" << AppLanguage::en << "HTTP Server";
        QTest::newRow("http pl") << "" << http << "" << AppLanguage::pl << "Serwer HTTP";
    }
    void nameFallbacks()
    {
        QFETCH(QString, name);
        QFETCH(ServerConnectionType, type);
        QFETCH(QString, host);
        QFETCH(AppLanguage, lang);
        QFETCH(QString, expected);
        Store store;
        // The language must be set before saving, because the default name is stored as plain text
        // in the record.
        store.state.setLanguage(lang);
        // Every text argument has stray spaces to show which ones are trimmed. Host, user and
        // address lose them; the authentication type and the password keep them, since a space can
        // be part of a password.
        store.state.addOrUpdateServer(std::nullopt, name, type, host, 22, QStringLiteral(" root "),
                                      QStringLiteral(" key"), QStringLiteral(" pw "), {},
                                      QStringLiteral("http://127.0.0.1:9/ "), {}, true);
        const VpsServerConfig& saved = store.state.servers().constFirst();
        QCOMPARE(saved.name, expected);
        QCOMPARE(saved.host, host.trimmed());
        QCOMPARE(saved.user, QStringLiteral("root"));
        QCOMPARE(saved.authType, QStringLiteral(" key")); // kept exactly
        QCOMPARE(saved.password, QStringLiteral(" pw "));
        QCOMPARE(saved.urlString, QStringLiteral("http://127.0.0.1:9/"));
        QCOMPARE(names(storedList()), QStringList{expected});
        QCOMPARE(KeychainHelper::load(ServerIds::passwordAccount(saved.id)),
                 QStringLiteral(" pw "));
        // The save started a poll. It is awaited here with a limit of its own, so a hanging fetch
        // fails in this row.
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
    }

    // Walks one store through its list operations in sequence, and each step builds on the list
    // and selection left by the one before. At the end the list must be empty and every request
    // the agent saw must have finished.
    void addEditDeleteAndSelect()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(agentJson(QStringLiteral("node"))));
        Store store;
        QSignalSpy loading(&store.state, &AppState::isVpsLoadingChanged);

        // Adding selects the new server and fetches it at once.
        store.add(QStringLiteral("A"), agent.url());
        // This call also connects the reply counter, so it has to come before the event loop runs
        // for the first time.
        QCOMPARE(store.finishedReplies(), 0);
        const QUuid a = store.server(QStringLiteral("A")).id;
        QCOMPARE(store.state.selectedServerId(), a);
        QVERIFY(store.state.isVpsLoading());
        QTRY_VERIFY_WITH_TIMEOUT(store.state.vps(), 10000);
        QVERIFY(!store.state.isVpsLoading());
        store.add(QStringLiteral("B"), agent.url());
        const QUuid b = store.server(QStringLiteral("B")).id;
        QCOMPARE(store.state.selectedServerId(), b);
        QCOMPARE(settings().value(AppState::selectedServerStorageKey).toString(),
                 ServerIds::canonical(b));

        // Editing A keeps B selected and A in its place.
        store.state.addOrUpdateServer(a, QStringLiteral("A2"), ServerConnectionType::http, {}, 22,
                                      QStringLiteral("root"), QStringLiteral("password"), {}, {},
                                      agent.url().toString() + QStringLiteral("/stats"), {}, true);
        QCOMPARE(names(store.state.servers()), sl("A2", "B"));
        QCOMPARE(store.state.selectedServerId(), b);

        // An id that is not in the list is added (and selected) under that id.
        const QUuid c = QUuid::createUuid();
        // This address has no "/stats" and so matches no route. The step is about the id and the
        // selection, not about the answer.
        store.state.addOrUpdateServer(c, QStringLiteral("C"), ServerConnectionType::http, {}, 22,
                                      QStringLiteral("root"), QStringLiteral("password"), {}, {},
                                      agent.url().toString(), {}, true);
        QCOMPARE(store.state.selectedServerId(), c);

        // Deleting the selected server selects the first one left; its secrets go.
        store.state.addOrUpdateServer(c, QStringLiteral("C"), ServerConnectionType::http, {}, 22,
                                      QStringLiteral("root"), QStringLiteral("password"),
                                      QStringLiteral("secret"), {}, agent.url().toString(),
                                      QStringLiteral("tok"), true);
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::passwordAccount(c)), QByteArray("secret"));
        store.state.deleteServer(c);
        QCOMPARE(store.state.selectedServerId(), a);
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::passwordAccount(c)), std::nullopt);
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::apiKeyAccount(c)), std::nullopt);

        // Deleting a server that is not selected leaves the selection.
        store.state.deleteServer(b);
        QCOMPARE(store.state.selectedServerId(), a);
        QCOMPARE(names(storedList()), sl("A2"));

        // Deleting the last clears the selection, its stored key and the sample.
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
        // A sample must be present before the last deletion, or the later check that it was
        // cleared would prove nothing.
        QVERIFY(store.state.vps());
        store.state.deleteServer(a);
        QVERIFY(store.state.selectedServerId().isNull());
        QVERIFY(!settings().contains(AppState::selectedServerStorageKey));
        QVERIFY(!store.state.vps());
        QCOMPARE(storedList().size(), 0);
        // An empty list is saved as a value and the key is not removed, whereas the selection key
        // is. storedList() alone could not show this.
        QVERIFY(settings().contains(AppState::serversStorageKey));
        // The counter includes answers whose server was edited or deleted meanwhile, so equal
        // numbers mean that no reply is still open.
        QTRY_COMPARE_WITH_TIMEOUT(store.finishedReplies(), int(agent.requests().size()), 10000);
    }

    // Separates the selected server from the active one. The selection is the id the user chose,
    // kept even if disabled or unknown; the active server is the one polled. With A disabled and
    // selected, B is polled.
    void disabledServersAndUnknownSelection()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(agentJson(QStringLiteral("node"))));
        VpsServerConfig a = httpRecord(QStringLiteral("A"), agent.url());
        a.isEnabled = false;
        VpsServerConfig b = httpRecord(QStringLiteral("B"), agent.url());
        storeList({a, b});
        settings().setValue(AppState::selectedServerStorageKey, ServerIds::canonical(a.id));

        Store store;
        QCOMPARE(store.state.selectedServerId(), a.id);
        QCOMPARE(store.state.activeServer()->name, QStringLiteral("B"));
        QTRY_VERIFY_WITH_TIMEOUT(store.state.vps(), 10000);

        // Both disabled: nothing is active and the next refresh clears the sample.
        store.state.addOrUpdateServer(b.id, QStringLiteral("B"), ServerConnectionType::http, {}, 22,
                                      QStringLiteral("root"), QStringLiteral("password"), {}, {},
                                      b.urlString, {}, false);
        QVERIFY(!store.state.activeServer());
        QVERIFY(!store.state.vps());
        QVERIFY(!store.state.isVpsLoading());
        QVERIFY(store.state.menuBarText().endsWith(u'G'));

        // A selection of an id not in the list is stored; the first enabled server is polled.
        store.state.addOrUpdateServer(b.id, QStringLiteral("B"), ServerConnectionType::http, {}, 22,
                                      QStringLiteral("root"), QStringLiteral("password"), {}, {},
                                      b.urlString, {}, true);
        const QUuid stranger = QUuid::createUuid();
        // The id is stored although no record has it. activeServer() then falls back to B, the
        // only enabled record, and not to A, which comes first but is disabled.
        store.state.selectServer(stranger);
        QCOMPARE(settings().value(AppState::selectedServerStorageKey).toString(),
                 ServerIds::canonical(stranger));
        QCOMPARE(store.state.activeServer()->id, b.id);
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
    }

    // Two servers with different delays make answers arrive out of order. The rule is that a
    // sample is applied only if it belongs to the newest fetch, and the spinner goes off when all
    // fetches have ended. The reply counter marks the moments when a late answer has certainly
    // come in.
    void lateResultsNeverShowUnderAnotherServer()
    {
        TestHttpServer slow;
        slow.route("/stats", answer(agentJson(QStringLiteral("slow-host"), 1111), 1500));
        TestHttpServer fast;
        fast.route("/stats", answer(agentJson(QStringLiteral("fast-host"), 2222)));
        Store store;
        QList<QString> shown; // every sample the store applied, in order
        // Records the host name from the sample next to the name of the active server, so a sample
        // shown under the wrong server would appear as "slow-host as Fast".
        QObject::connect(&store.state, &AppState::vpsChanged, [&] {
            shown.append(hostnameOf(store.state.vps()) + QStringLiteral(" as ") +
                         store.state.activeServer().value_or(VpsServerConfig{}).name);
        });

        store.add(QStringLiteral("Slow"), slow.url()); // selected, its fetch runs
        QCOMPARE(store.finishedReplies(), 0);
        store.add(QStringLiteral("Fast"), fast.url()); // selected, its fetch runs
        QTRY_COMPARE_WITH_TIMEOUT(hostnameOf(store.state.vps()), QStringLiteral("fast-host"),
                                  10000);
        // The slow answer arrives afterwards and is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(store.finishedReplies(), 2, 10000);
        // The counter rises when the network reply finishes, which may be before the store has
        // handled it. One more pass through the event loop lets that handling happen before the
        // checks.
        QCoreApplication::processEvents();
        QCOMPARE(hostnameOf(store.state.vps()), QStringLiteral("fast-host"));
        QVERIFY(!store.state.isVpsLoading());
        QCOMPARE(shown, QList<QString>{QStringLiteral("fast-host as Fast")});
        QVERIFY(store.state.menuBarText().endsWith(QStringLiteral(" | \U0001F7E2 Fast")));

        // Back to the slow one: the fast figures stay, with the spinner, until its answer.
        store.state.selectServer(store.server(QStringLiteral("Slow")).id);
        QVERIFY(store.state.isVpsLoading());
        QCOMPARE(hostnameOf(store.state.vps()), QStringLiteral("fast-host"));
        // A refresh meanwhile: only the newest fetch shows, and the spinner stays on until both
        // have ended.
        QSignalSpy loading(&store.state, &AppState::isVpsLoadingChanged);
        store.state.refreshVps();
        // The selection and the refresh each started a fetch of Slow, which takes the count from 2
        // to 4. Both answers carry the same figures, so the single "slow-host as Slow" entry shows
        // that the older one was dropped.
        QTRY_COMPARE_WITH_TIMEOUT(store.finishedReplies(), 4, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(hostnameOf(store.state.vps()), QStringLiteral("slow-host"));
        QVERIFY(!store.state.isVpsLoading());
        QCOMPARE(loading.size(), 1); // on since the selection, off once
        QCOMPARE(shown.count(QStringLiteral("slow-host as Slow")), 1);

        // A deleted server's late answer is dropped.
        store.state.refreshVps();
        store.state.deleteServer(store.server(QStringLiteral("Slow")).id);
        QCOMPARE(store.state.activeServer()->name, QStringLiteral("Fast"));
        // Two more replies, one for the deleted server and one for Fast, which became selected by
        // the deletion, make 6.
        QTRY_COMPARE_WITH_TIMEOUT(store.finishedReplies(), 6, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(hostnameOf(store.state.vps()), QStringLiteral("fast-host"));
        QVERIFY(!store.state.isVpsLoading());
        QCOMPARE(shown.count(QStringLiteral("slow-host as Fast")), 0);
        QCOMPARE(shown.count(QStringLiteral("slow-host as Slow")), 1);
    }

    // A green mark needs an answer that counts as online. The status is compared without regard to
    // case, so "ONLINE" is enough even without figures, while "degraded" and a missing answer are
    // red. The name is shown unchanged, with its spaces, and an empty one leaves just the mark and
    // a space.
    void menuBarSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reply"); // empty: no answer (404)
        QTest::addColumn<QString>("suffix");
        QTest::newRow("online") << "web-1" << agentJson(QStringLiteral("x"))
                                << QString::fromUtf8(" | 🟢 web-1");
        QTest::newRow("online by status only") << "web-1" << QByteArray(R"({"status":"ONLINE"})")
                                               << QString::fromUtf8(" | 🟢 web-1");
        QTest::newRow("offline") << "web-1" << QByteArray(R"({"status":"degraded"})")
                                 << QString::fromUtf8(" | 🔴 web-1");
        QTest::newRow("no answer") << "web-1" << QByteArray() << QString::fromUtf8(" | 🔴 web-1");
        QTest::newRow("empty name")
            << "" << agentJson(QStringLiteral("x")) << QString::fromUtf8(" | 🟢 ");
        QTest::newRow("name as stored") << "  Wąż 🐍 " << agentJson(QStringLiteral("x"))
                                        << QString::fromUtf8(" | 🟢   Wąż 🐍 ");
    }
    void menuBarSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reply);
        QFETCH(QString, suffix);
        TestHttpServer agent;
        // Without a route the agent answers 404. Otherwise the 300 ms delay keeps the first fetch
        // open long enough to see the red mark below.
        if (!reply.isEmpty())
            agent.route("/stats", answer(reply, 300));
        // The list is written directly because saving through the store trims names and replaces
        // an empty one, which would hide two of the rows.
        storeList({httpRecord(name, agent.url())});

        Store store;
        // Never fetched yet: red.
        QVERIFY(store.state.isVpsLoading());
        QVERIFY2(store.state.menuBarText().endsWith(QStringLiteral(" | \U0001F534 ") + name),
                 qPrintable(store.state.menuBarText()));
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
        QVERIFY2(store.state.menuBarText().endsWith(suffix), qPrintable(store.state.menuBarText()));
        // The whole text has three separators, the last of them in front of the server, so the
        // server part is appended once and not repeated after the refresh.
        QCOMPARE(store.state.menuBarText().count(QStringLiteral(" | ")), 3);
    }

    // The token is put in the keyring and locked away before the start, so the store holds an
    // empty key it must treat as unknown, not as deleted. After unlocking, the record in memory
    // must receive the token without a restart.
    void lockedKeyringKeepsSecrets()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(agentJson(QStringLiteral("x"))));
        VpsServerConfig a = httpRecord(QStringLiteral("A"), agent.url());
        storeList({a});
        QVERIFY(KeyringDaemon::toolStore(ServerIds::apiKeyAccount(a.id), "stored-token"));
        QVERIFY(KeyringDaemon::lockDefault());

        Store store;
        QCOMPARE(store.state.servers().constFirst().apiKey, QString());
        QCOMPARE(store.state.secretStoreStatus(), KeychainHelper::Status::locked);
        // A save while locked must not wipe the token the store could not read.
        store.add(QStringLiteral("B"), agent.url());
        // The list was just rewritten by the save, so this also makes sure that a secret does not
        // fall back into the settings file while the keyring is locked.
        QVERIFY(!settings().value(AppState::serversStorageKey).toByteArray().contains("token"));

        QSignalSpy servers(&store.state, &AppState::serversChanged);
        QVERIFY(KeyringDaemon::unlockDefault());
        QTRY_COMPARE_WITH_TIMEOUT(store.state.secretStoreStatus(),
                                  KeychainHelper::Status::available, 10000);
        // Looks the record up again on each attempt, because its key changes only once the
        // unlocked keyring has been read.
        QTRY_COMPARE_WITH_TIMEOUT(store.server(QStringLiteral("A")).apiKey,
                                  QStringLiteral("stored-token"), 10000);
        // The keyring still has the token, so the empty key in memory was not written over it by
        // the save of B or after unlocking.
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::apiKeyAccount(a.id)),
                 QByteArray("stored-token"));
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
    }

    // Memory is cut to whole megabytes (1843.9 gives 1843) and the load has two decimals; 0.425
    // shows as 0.42 because the nearest double lies slightly below it. NaN and infinity become
    // "?". Figures outside the 64-bit range are clamped, so 1e19 shows as 9200000000000000000
    // instead of overflowing in the conversion.
    void cardFigures_data()
    {
        QTest::addColumn<double>("usedMb");
        QTest::addColumn<double>("totalMb");
        QTest::addColumn<double>("load");
        QTest::addColumn<QStringList>("expected"); // ram, load
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("plain") << 1843.9 << 3907.2 << 0.425 << sl("1843/3907M", "0.42");
        QTest::newRow("nan total") << 10.0 << qQNaN() << 1.0 << sl("10/?M", "1.00");
        QTest::newRow("infinite") << -inf << inf << inf << sl("?/?M", "?");
        QTest::newRow("beyond 64 bits")
            << -1e300 << 1e19 << 0.0 << sl("-9200000000000000000/9200000000000000000M", "0.00");
    }
    void cardFigures()
    {
        QFETCH(double, usedMb);
        QFETCH(double, totalMb);
        QFETCH(double, load);
        QFETCH(QStringList, expected);
        VpsTelemetry sample;
        sample.ram = VpsRamStats{totalMb, usedMb, std::nullopt};
        sample.load = QList<double>{load};
        const RemoteFigures figures = RemoteCardText::figures(sample);
        QCOMPARE(sl(figures.ram, figures.load), expected);
        // The sample carries no status, and it still counts as online. With no disk data either,
        // the disk figure is the "--" placeholder.
        QVERIFY(figures.online);
        QCOMPARE(figures.disk, QStringLiteral("--"));
    }

    // --- the form ---

    void addFormOffersTheFirstKey()
    {
        Store store;
        QCOMPARE(store.state.inputServerKeyPath(), QStringLiteral("~/.ssh/id_ed25519"));
        store.state.setInputServerKeyPath(QStringLiteral("typed"));
        store.state.startAddServer();
        QCOMPARE(store.state.inputServerKeyPath(), QStringLiteral("~/.ssh/id_ed25519"));

        // A key made after the start is offered (the start's list stays as it was).
        QDir(store.home.path()).mkpath(QStringLiteral(".ssh"));
        // id_rsa is created first but id_ecdsa is offered, so the choice does not depend on
        // creation order. The public key and known_hosts are there to show that they are not taken
        // for private keys.
        for (const char* name : {"id_rsa", "id_ecdsa", "id_rsa.pub", "known_hosts"}) {
            QFile key(store.home.filePath(QStringLiteral(".ssh/") + QLatin1String(name)));
            QVERIFY(key.open(QIODevice::WriteOnly));
        }
        store.state.setInputServerName(QStringLiteral("old"));
        store.state.setInputServerAuthType(QStringLiteral("key"));
        store.state.startAddServer();
        QCOMPARE(store.state.inputServerKeyPath(), QStringLiteral("~/.ssh/id_ecdsa"));
        // The list still holds the fallback path from the start, although the form has already
        // picked up the new key.
        QCOMPARE(store.state.discoveredSshKeys(), sl("~/.ssh/id_ed25519"));
        QCOMPARE(store.state.inputServerName(), QString());
        QCOMPARE(store.state.inputServerAuthType(), QStringLiteral("password"));
        QCOMPARE(store.state.inputServerPort(), QStringLiteral("22"));
        QVERIFY(store.state.isShowingAddServer());
        QVERIFY(store.state.editingServerId().isNull());
    }

    void editFormQuickConnect_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("quick");
        QTest::addColumn<QString>("formKeyPath");
        QTest::newRow("2222") << qint64(2222) << "admin"
                              << "~/.ssh/k"
                              << "ssh -p 2222 admin@203.0.113.10"
                              << "~/.ssh/k";
        QTest::newRow("22") << qint64(22) << "root"
                            << ""
                            << "root@203.0.113.10"
                            << "~/.ssh/id_ed25519";
    }
    void editFormQuickConnect()
    {
        QFETCH(qint64, port);
        QFETCH(QString, user);
        QFETCH(QString, keyPath);
        QFETCH(QString, quick);
        QFETCH(QString, formKeyPath);
        Store store;
        // This record is not in the store's list. The form is filled from the argument alone, so
        // no save is needed before editing.
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.host = QStringLiteral("203.0.113.10");
        server.port = port;
        server.user = user;
        server.keyPath = keyPath;
        server.password = QStringLiteral("pw");
        store.state.startEditServer(server);
        QCOMPARE(store.state.inputServerQuickConnect(), quick);
        QCOMPARE(store.state.inputServerPort(), QString::number(port));
        QCOMPARE(store.state.inputServerKeyPath(), formKeyPath);
        QCOMPARE(store.state.inputServerPassword(), QStringLiteral("pw"));
        QCOMPARE(store.state.editingServerId(), server.id);
        QVERIFY(store.state.isShowingAddServer());

        store.state.cancelServerEdit();
        QVERIFY(store.state.editingServerId().isNull());
        QVERIFY(!store.state.isShowingAddServer());
        QCOMPARE(store.state.inputServerQuickConnect(), quick); // the fields keep their values
    }

    // A paste replaces what it names and keeps the rest, so the port 2222 set in the test survives
    // a bare address. There are two exceptions: a blank user becomes root, and the host is always
    // replaced, even by an empty text when nothing is recognised.
    void magicPaste_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("userBefore");
        QTest::addColumn<QStringList>("expected"); // host, user, port, authType, keyPath
        QTest::newRow("key file") << "ssh -p 2200 -i ~/.ssh/work deploy@10.0.0.5"
                                  << "root"
                                  << sl("10.0.0.5", "deploy", "2200", "key", "~/.ssh/work");
        QTest::newRow("bare address keeps")
            << "203.0.113.10"
            << "admin" << sl("203.0.113.10", "admin", "2222", "password", "~/.ssh/id_ed25519");
        QTest::newRow("empty user becomes root")
            << "203.0.113.10"
            << " \n"
            << sl("203.0.113.10", "root", "2222", "password", "~/.ssh/id_ed25519");
        QTest::newRow("nothing recognised")
            << "   "
            << "admin" << sl("", "admin", "2222", "password", "~/.ssh/id_ed25519");
    }
    void magicPaste()
    {
        QFETCH(QString, text);
        QFETCH(QString, userBefore);
        QFETCH(QStringList, expected);
        Store store;
        store.state.startAddServer();
        store.state.setInputServerPort(QStringLiteral("2222"));
        store.state.setInputServerUser(userBefore);
        // The old host is there to be overwritten. The row with only spaces expects an empty host,
        // so a failed paste does not leave the earlier server in the form.
        store.state.setInputServerHost(QStringLiteral("old-host"));
        store.state.setInputServerName(QStringLiteral("Name"));
        store.state.setInputServerQuickConnect(text);
        store.state.applyMagicPaste(text);
        QCOMPARE((QStringList{store.state.inputServerHost(), store.state.inputServerUser(),
                              store.state.inputServerPort(), store.state.inputServerAuthType(),
                              store.state.inputServerKeyPath()}),
                 expected);
        QCOMPARE(store.state.inputServerName(), QStringLiteral("Name"));
        QCOMPARE(store.state.inputServerQuickConnect(), text);
    }

    // A name of the ssh configuration: the list offers it, ssh fills user and port (what the
    // paste says itself stays), the alias stays the host and its jump host shows.
    void aliasFillsTheForm()
    {
        QTemporaryDir dir;
        // The program is left at its default here, unlike in failingSsh(), because ssh itself has
        // to resolve the alias from this configuration.
        SshOptions options;
        options.configFile = dir.filePath(QStringLiteral("config"));
        QFile config(options.configFile);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("Host web1\n    HostName 203.0.113.7\n    User deploy\n    Port 2202\n"
                     "    ProxyJump bastion\nHost bastion *.example\n    HostName 198.51.100.1\n");
        // Closing writes the buffered text to disk; the Store reads the file when it is built, so
        // this has to come first.
        config.close();
        Store store(options);
        store.state.startAddServer();
        // "*.example" is a pattern and not a host one can connect to, so it is missing from the
        // list although it shares a line with bastion.
        QCOMPARE(store.state.sshConfigHosts(), sl("web1", "bastion"));

        QSignalSpy resolved(&store.state, &AppState::aliasResolved);
        store.state.applyMagicPaste(QStringLiteral("ssh web1"));
        QVERIFY(resolved.wait(10000));
        QCOMPARE((QStringList{store.state.inputServerHost(), store.state.inputServerUser(),
                              store.state.inputServerPort(), store.state.inputServerVia()}),
                 sl("web1", "deploy", "2202", "bastion"));

        // User and port given in the paste win over deploy and 2202 from the configuration. The
        // jump host is not in the paste and still comes from there.
        store.state.applyMagicPaste(QStringLiteral("ssh -p 2200 admin@web1"));
        QVERIFY(resolved.wait(10000));
        QCOMPARE((QStringList{store.state.inputServerUser(), store.state.inputServerPort(),
                              store.state.inputServerVia()}),
                 sl("admin", "2200", "bastion"));

        // A jump host given with -J is the record's own.
        store.state.applyMagicPaste(QStringLiteral("ssh -J gw.example 203.0.113.9"));
        QCOMPARE(store.state.inputServerVia(), QStringLiteral("gw.example"));
        store.state.setInputServerName(QStringLiteral("Behind gw"));
        // The poll after the save fails at once, before ssh: no key.
        store.state.setInputServerAuthType(QStringLiteral("key"));
        store.state.setInputServerKeyPath(dir.filePath(QStringLiteral("missing-key")));
        store.state.saveCurrentServerIgnoringTest();
        // Copied, not referenced, so the record stays intact while the form is reopened from it.
        const VpsServerConfig saved = store.state.servers().constLast();
        QCOMPARE(saved.jumpHost, QStringLiteral("gw.example"));
        QCOMPARE(saved.host, QStringLiteral("203.0.113.9"));
        store.state.startEditServer(saved);
        // The last paste named neither user nor port, so admin and 2200 are still those of the
        // second one, and the jump host is put in front of them.
        QCOMPARE(store.state.inputServerQuickConnect(),
                 QStringLiteral("ssh -J gw.example -p 2200 admin@203.0.113.9"));
        QCOMPARE(store.state.inputServerVia(), QStringLiteral("gw.example"));
        // Still two: a plain address is not an alias of the configuration, so the third paste did
        // not start a lookup.
        QCOMPARE(resolved.count(), 2);
    }

    // The text must be a complete signed 64-bit number in ASCII digits, with an optional sign and
    // no spaces; otherwise the port becomes 22. There is no range check on this path, so 0 and -1
    // are stored as typed. 9223372036854775808 is one above the largest value and therefore falls
    // back to 22.
    void saveAnywayPortRule_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("2222") << "2222" << qint64(2222);
        QTest::newRow("leading space") << " 2222" << qint64(22);
        QTest::newRow("trailing space") << "2222 " << qint64(22);
        QTest::newRow("letters") << "ssh" << qint64(22);
        QTest::newRow("empty") << "" << qint64(22);
        QTest::newRow("plus") << "+2200" << qint64(2200);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("minus one") << "-1" << qint64(-1);
        QTest::newRow("sign only") << "-" << qint64(22);
        QTest::newRow("int64 max") << "9223372036854775807" << qint64(9223372036854775807);
        QTest::newRow("overflow") << "9223372036854775808" << qint64(22);
        QTest::newRow("arabic-indic digits") << "\u0662\u0662" << qint64(22);
    }
    void saveAnywayPortRule()
    {
        QFETCH(QString, port);
        QFETCH(qint64, expected);
        Store store;
        store.state.startAddServer();
        // The padded host and the blank user take the same path as in addOrUpdateServer(): the
        // host is trimmed and becomes the name, and the user becomes root.
        store.state.setInputServerHost(QStringLiteral(" 203.0.113.10 "));
        store.state.setInputServerUser(QStringLiteral("  "));
        store.state.setInputServerPort(port);
        store.state.saveCurrentServerIgnoringTest();
        const VpsServerConfig& saved = store.state.servers().constFirst();
        QCOMPARE(saved.port, expected);
        QCOMPARE(saved.name, QStringLiteral("203.0.113.10")); // named after the host
        QCOMPARE(saved.user, QStringLiteral("root"));
        QVERIFY(!store.state.isShowingAddServer());
        QCOMPARE(store.state.serverTestMessage(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 20000);
    }

    // With the name field empty, the host name reported by the agent becomes the server's name.
    // Another server is saved and polled first, so the sample shown afterwards can be told from an
    // older one.
    void connectAndSaveNamesFromTheAgent()
    {
        TestHttpServer agent;
        // The delay applies to the connection test and to the poll after the save alike, which
        // leaves time to see that poll still running.
        agent.route("/stats", answer(agentJson(QStringLiteral("web-1")), 200));
        TestHttpServer other;
        other.route("/stats", answer(agentJson(QStringLiteral("other"))));
        Store store;
        store.add(QStringLiteral("Other"), other.url());
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);

        store.state.startAddServer();
        store.state.setInputServerConnectionType(ServerConnectionType::http);
        store.state.setInputServerUrl(agent.url().toString() + QStringLiteral("/stats "));
        store.state.setInputServerKey(QStringLiteral(" tok "));
        QSignalSpy testing(&store.state, &AppState::isTestingServerChanged);
        // The coroutine runs up to its first suspension within this call, so the testing flag and
        // the message are already set before anything waits for it.
        QCoro::Task<bool> connect = store.state.connectAndSaveServer();
        QVERIFY(store.state.isTestingServer());
        QCOMPARE(store.state.serverTestMessage(), QStringLiteral("Testing connection..."));
        const bool saved = QCoro::waitFor(connect);
        QVERIFY(saved);
        QCOMPARE(names(store.state.servers()), sl("Other", "web-1"));
        // A copy, because the edit further down changes the list while this record is still
        // needed.
        const VpsServerConfig added = store.server(QStringLiteral("web-1"));
        QCOMPARE(store.state.selectedServerId(), added.id);
        QCOMPARE(added.apiKey, QStringLiteral("tok"));
        // The test's sample is on show at once, while the refresh just started still runs.
        QCOMPARE(hostnameOf(store.state.vps()), QStringLiteral("web-1"));
        QVERIFY(store.state.isVpsLoading());
        QVERIFY(!store.state.isShowingAddServer());
        QVERIFY(!store.state.isTestingServer());
        QVERIFY(store.state.serverTestMessage().startsWith(
            QString::fromUtf8("🟢 Connected to web-1")));
        // One change to on and one to off. The poll after the save does not touch this flag.
        QCOMPARE(testing.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);

        // Editing keeps the id and reads the name field again after the test.
        store.state.startEditServer(added);
        // The name is changed after the test has begun. The save must use the text in the field at
        // the end of the test, and must not go back to the host name from the agent.
        QCoro::Task<bool> edit = store.state.connectAndSaveServer();
        store.state.setInputServerName(QStringLiteral("Renamed during the test"));
        QVERIFY(QCoro::waitFor(edit));
        QCOMPARE(names(store.state.servers()), sl("Other", "Renamed during the test"));
        QCOMPARE(store.state.servers().at(1).id, added.id);
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
    }

    // A failed test saves nothing and keeps the form open with the failure marked, so the user can
    // still save without a working connection.
    void failedConnectOffersSaveAnyway()
    {
        TestHttpServer agent; // no route: 404
        Store store;
        store.state.startAddServer();
        store.state.setInputServerConnectionType(ServerConnectionType::http);
        store.state.setInputServerUrl(agent.url().toString() + QStringLiteral("/stats"));
        QVERIFY(!QCoro::waitFor(store.state.connectAndSaveServer()));
        QVERIFY(store.state.servers().isEmpty());
        QVERIFY(store.state.isShowingAddServer());
        QVERIFY(store.state.lastTestFailed());
        QVERIFY(
            store.state.serverTestMessage().startsWith(QString::fromUtf8("🔴 No valid response")));
        // A paste clears the failure mark.
        store.state.applyMagicPaste(QStringLiteral("198.51.100.7"));
        QVERIFY(!store.state.lastTestFailed());
        // The paste filled in a host, but the type is still HTTP, so the name falls back to "HTTP
        // Server" and not to 198.51.100.7.
        store.state.saveCurrentServerIgnoringTest();
        QCOMPARE(names(store.state.servers()), sl("HTTP Server"));
        QVERIFY(!store.state.isShowingAddServer());
        QCOMPARE(store.state.serverTestMessage(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 10000);
    }

    // Both rows leave the form while the connection test is running. The test would succeed, so
    // the refusal to save comes only from the form having been closed or given to another server.
    void abandonedFormSavesNothing_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("cancelled") << false;
        QTest::newRow("another server opened") << true;
    }
    void abandonedFormSavesNothing()
    {
        QFETCH(bool, reopen);
        TestHttpServer agent;
        // A full second leaves time to leave the form before the answer arrives.
        agent.route("/stats", answer(agentJson(QStringLiteral("web-1")), 1000));
        Store store;
        store.state.startAddServer();
        store.state.setInputServerConnectionType(ServerConnectionType::http);
        store.state.setInputServerUrl(agent.url().toString() + QStringLiteral("/stats"));
        QCoro::Task<bool> connect = store.state.connectAndSaveServer();
        VpsServerConfig other;
        other.id = QUuid::createUuid();
        other.name = QStringLiteral("Elsewhere");
        if (reopen)
            store.state.startEditServer(other);
        else
            store.state.cancelServerEdit();
        // The answer still comes in, but the coroutine must return false and leave no trace: no
        // record, no sample, no message and no failure mark.
        QVERIFY(!QCoro::waitFor(connect));
        QVERIFY(store.state.servers().isEmpty());
        QVERIFY(!store.state.vps());
        QVERIFY(!store.state.isTestingServer());
        QCOMPARE(store.state.serverTestMessage(), QString());
        QVERIFY(!store.state.lastTestFailed());
        // If another server was opened meanwhile, its form must stay open with its own id; the end
        // of the old test must not close it.
        QCOMPARE(store.state.isShowingAddServer(), reopen);
        QCOMPARE(store.state.editingServerId(), reopen ? other.id : QUuid());
    }

    // Goes through the whole path with a real SSH server on this machine: paste, password,
    // connection test, save, keyring and poll. It is skipped with a reason where such a server
    // cannot run.
    void connectAndSaveOverSshNamesFromTheRemoteHost()
    {
        TestSshServer sshd;
        if (!sshd.unavailableReason().isEmpty())
            QSKIP(qPrintable(sshd.unavailableReason()));
        QTemporaryDir scripts;
        SshOptions options;
        // The wrapper replaces the failing ssh of the other tests, and the helper scripts for the
        // password prompt go to a directory that disappears with the test.
        options.program = sshd.sshWrapper();
        options.askpassDirectory = scripts.path();
        Store store(options);
        store.state.startAddServer();
        store.state.setInputServerQuickConnect(
            QStringLiteral("ssh -p %1 %2@127.0.0.1").arg(sshd.port()).arg(TestSshServer::account));
        // The paste fills host, port and user. The password is set separately because the pasted
        // command does not contain one.
        store.state.applyMagicPaste(store.state.inputServerQuickConnect());
        store.state.setInputServerPassword(sshd.password());
        QVERIFY(QCoro::waitFor(store.state.connectAndSaveServer()));
        const VpsServerConfig& saved = store.state.servers().constFirst();
        // The remote host is this machine, so the name taken from it must be the local host name.
        QCOMPARE(saved.name, QSysInfo::machineHostName());
        QCOMPARE(saved.port, qint64(sshd.port()));
        QCOMPARE(saved.user, TestSshServer::account);
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::passwordAccount(saved.id)),
                 sshd.password().toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 30000);
        QVERIFY(store.state.vps() && store.state.vps()->isOnline());
        QVERIFY(store.state.menuBarText().endsWith(QStringLiteral(" | \U0001F7E2 ") + saved.name));
    }

    // The argument asks for the add form. With false and an empty list the form opens anyway,
    // since there would be nothing else to show; once a server exists, false closes a form that is
    // open. Each call sends the request signal, which gives 3 at the end.
    void openServerManager()
    {
        Store store;
        QSignalSpy requested(&store.state, &AppState::serverManagerRequested);
        store.state.openServerManager(false); // no servers: an empty add form anyway
        QVERIFY(store.state.isShowingAddServer());
        QCOMPARE(requested.size(), 1);
        store.state.saveCurrentServerIgnoringTest(); // "SSH Server"
        store.state.startEditServer(store.state.servers().constFirst());
        store.state.openServerManager(false); // the table, no form
        QVERIFY(!store.state.isShowingAddServer());
        QCOMPARE(store.state.serverTestMessage(), QString());
        store.state.openServerManager(true);
        QVERIFY(store.state.isShowingAddServer());
        // The earlier edit must not leave its id behind, or saving the new form would overwrite
        // that server.
        QVERIFY(store.state.editingServerId().isNull());
        QCOMPARE(requested.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!store.state.isVpsLoading(), 20000);
    }
};

QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"
