// Renders the server manager window offscreen to PNG files for review (manager-*.png), dark and
// light, in both languages: the first server, the table, a recognised paste, key files, the HTTP
// agent, a failed test with "Save anyway", and a test under way.
#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "KeyringDaemon.h"
#include "LoadedPanelModule.h"
#include "QuickItems.h"
#include "ServerListJson.h"
#include "TestHttpServer.h"
#include "TestSettingsPortal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

enum class Shot {
    empty,
    table,
    detected,
    keyMode,
    agent,
    failed,
    testing,
    passwordNeeded,
    fleet,
    alias,
    prometheus,
    prometheusEdit
};

// An ssh that answers as a server would: refused at once, or only after a long wait.
QString writeSsh(const QTemporaryDir& dir, const QByteArray& name, const QByteArray& body)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void typeInto(QQuickWindow* window, const QString& field, const QString& text)
{
    auto* item = window->findChild<QQuickItem*>(field);
    if (!item) {
        std::fprintf(stderr, "no %s\n", qPrintable(field));
        return;
    }
    item->forceActiveFocus();
    QuickItems::typeText(window, text);
}

bool shoot(const QString& dir, const QString& name, Shot shot, AppLanguage lang)
{
    QFile::remove(AppState::settingsPath());
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".ssh"));
    for (const char* key : {"id_ed25519", "id_rsa", "hetzner_deploy"}) {
        QFile file(home.filePath(QStringLiteral(".ssh/") + QString::fromLatin1(key)));
        if (file.open(QIODevice::WriteOnly))
            file.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    }
    QTemporaryDir bin;
    SshOptions ssh;
    ssh.askpassDirectory = bin.path();
    ssh.program =
        shot == Shot::testing
            ? writeSsh(bin, "ssh", "sleep 8\nexit 255\n")
            : writeSsh(bin, "ssh",
                       "echo 'ssh: connect to host 203.0.113.10 port 22: Connection refused' >&2\n"
                       "exit 255\n");

    // The user's ssh configuration: its names are offered under the address field, and ssh
    // itself says what they stand for.
    if (shot == Shot::alias) {
        QFile config(home.filePath(QStringLiteral(".ssh/config")));
        if (config.open(QIODevice::WriteOnly))
            config.write("Host web1\n    HostName 203.0.113.10\n    User deploy\n    Port 2222\n"
                         "    ProxyJump bastion\nHost bastion\n    HostName 198.51.100.1\n"
                         "Host db-backup staging-fra\n    HostName db.example.net\n"
                         "Host *.internal\n    User admin\n");
        ssh.program = QStringLiteral("/usr/bin/ssh");
        ssh.configFile = config.fileName();
    }

    TestHttpServer agent;
    agent.route("/stats", {200, R"({"status":"online","hostname":"web-1","load":[0.4]})"});
    // Five servers watched: four agents with figures, and an SSH server that refuses.
    TestHttpServer agents[4];
    if (shot == Shot::fleet) {
        const char* bodies[] = {
            R"({"status":"online","ram":{"total_mb":4000,"used_mb":1720},"load":[0.42],)"
            R"("disk":{"total_gb":40,"used_gb":12}})",
            R"({"status":"online","ram":{"total_mb":16000,"used_mb":14100},"load":[3.87],)"
            R"("disk":{"total_gb":500,"used_gb":455}})",
            R"({"status":"online","ram":{"total_mb":2000,"used_mb":600},"load":[0.05],)"
            R"("disk":{"total_gb":20,"used_gb":7}})",
            R"({"status":"online","ram":{"total_mb":8000,"used_mb":3000},"load":[1.2],)"
            R"("disk":{"total_gb":80,"used_gb":50}})",
        };
        QList<VpsServerConfig> servers;
        const char* names[] = {"web-1", "db-main", "edge-fra", "cache-ams"};
        for (int i = 0; i < 4; ++i) {
            agents[i].route("/stats", {200, bodies[i]});
            VpsServerConfig server;
            server.id = QUuid::createUuid();
            server.name = QString::fromLatin1(names[i]);
            server.connectionType = ServerConnectionType::http;
            server.urlString = agents[i].url().toString() + QStringLiteral("/stats");
            servers.append(server);
        }
        VpsServerConfig mail;
        mail.id = QUuid::createUuid();
        mail.name = QStringLiteral("mail-1");
        mail.host = QStringLiteral("203.0.113.10");
        mail.password = QStringLiteral("x");
        servers.insert(2, mail);
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
        settings.setValue(AppState::selectedServerStorageKey, ServerIds::canonical(servers[0].id));
    }
    // A Prometheus server scraping four node exporters, one of which is in the list already.
    TestHttpServer prometheus;
    QUuid edited;
    if (shot == Shot::prometheus || shot == Shot::prometheusEdit) {
        QByteArray series;
        const char* hosts[][2] = {{"10.0.0.11:9100", "web-1"},
                                  {"10.0.0.12:9100", "db-main"},
                                  {"edge-fra.example.net:9100", "edge-fra"},
                                  {"10.0.0.14:9100", "cache-ams"}};
        for (const auto& [instance, node] : hosts) {
            series += QByteArray(series.isEmpty() ? "" : ",") +
                      R"({"metric":{"__name__":"node_uname_info","instance":")" + instance +
                      R"(","nodename":")" + node + R"("},"value":[1700000000,"1"]})";
        }
        prometheus.route("/api/v1/query",
                         {200, R"({"status":"success","data":{"resultType":"vector","result":[)" +
                                   series + "]}}"});
        VpsServerConfig web;
        web.id = QUuid::createUuid();
        web.name = QStringLiteral("web-1");
        web.connectionType = ServerConnectionType::prometheus;
        web.urlString = prometheus.url().toString();
        web.host = QStringLiteral("10.0.0.11:9100");
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode({web}));
        settings.setValue(AppState::selectedServerStorageKey, ServerIds::canonical(web.id));
        edited = web.id;
    }
    if (shot == Shot::table || shot == Shot::passwordNeeded) {
        QList<VpsServerConfig> servers;
        VpsServerConfig web;
        web.id = QUuid::createUuid();
        web.name = QStringLiteral("web-1");
        web.host = QStringLiteral("203.0.113.10");
        servers.append(web);
        VpsServerConfig db = web;
        db.id = QUuid::createUuid();
        db.name = QStringLiteral("db-backup");
        db.host = QStringLiteral("db.example.net");
        db.user = QStringLiteral("admin");
        db.port = 2222;
        db.authType = QStringLiteral("key");
        servers.append(db);
        VpsServerConfig edge;
        edge.id = QUuid::createUuid();
        edge.name = QStringLiteral("edge-fra");
        edge.connectionType = ServerConnectionType::http;
        edge.urlString = agent.url().toString() + QStringLiteral("/stats");
        servers.append(edge);
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
        settings.setValue(AppState::selectedServerStorageKey, ServerIds::canonical(edge.id));
    }

    // A locked keyring: web-1's password cannot be read this run.
    if (shot == Shot::passwordNeeded && !KeyringDaemon::lockDefault())
        std::fprintf(stderr, "the keyring could not be locked\n");
    FixtureSystem system(52, 0.1);
    CoffeeManager coffee(CoffeeManager::Environment{QDBusConnection::sessionBus(),
                                                    QStringLiteral("/nonexistent"),
                                                    std::chrono::milliseconds(1000)});
    AppState state({.systemRoot = system.root(),
                    .coffee = &coffee,
                    .ssh = ssh,
                    .home = home.path(),
                    .remoteTimer = shot == Shot::fleet,
                    .fleetIntervalMs = 1000});
    state.setLanguage(lang);
    const std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);
    views->showServerManager();
    QQuickWindow* window = quickWindow(views->serverManagerWindow());
    if (!window)
        return false;
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "the window was not exposed\n");

    switch (shot) {
    case Shot::empty:
    case Shot::table:
    case Shot::passwordNeeded:
        break;
    case Shot::fleet:
        if (!QTest::qWaitFor([&state] { return state.allServersPolled() && !state.isVpsLoading(); },
                             15000))
            std::fprintf(stderr, "the servers were not all polled\n");
        views->serverManager()->setProperty("sortByStatus", true);
        break;
    case Shot::detected:
        typeInto(window, QStringLiteral("pasteField"),
                 QStringLiteral("ssh -p 2222 admin@203.0.113.10"));
        typeInto(window, QStringLiteral("passwordField"), QStringLiteral("hunter2hunter2"));
        break;
    case Shot::keyMode:
        typeInto(window, QStringLiteral("pasteField"),
                 QStringLiteral("ssh -i ~/.ssh/hetzner_deploy deploy@198.51.100.23"));
        state.setProperty("showAdvancedServerOptions", true);
        QTest::qWait(100);
        if (auto* picker = window->findChild<QQuickItem*>(QStringLiteral("keyPicker"))) {
            if (auto* popup = picker->property("popup").value<QObject*>())
                QMetaObject::invokeMethod(popup, "open");
        }
        break;
    case Shot::agent:
        QMetaObject::invokeMethod(views->serverManager(), "setHttpMode", Q_ARG(bool, true));
        state.setProperty("showAdvancedServerOptions", true);
        typeInto(window, QStringLiteral("urlField"),
                 QStringLiteral("http://203.0.113.10:9123/stats"));
        typeInto(window, QStringLiteral("tokenField"), QStringLiteral("s3cr3t-token"));
        QMetaObject::invokeMethod(views->serverManager(), "copyInstallerCommand");
        break;
    case Shot::prometheus:
        QMetaObject::invokeMethod(views->serverManager(), "openImport");
        QTest::qWait(50);
        typeInto(window, QStringLiteral("importUrlField"), prometheus.url().toString());
        QMetaObject::invokeMethod(views->serverManager(), "listInstances",
                                  Q_ARG(QString, prometheus.url().toString()),
                                  Q_ARG(QString, QString()));
        if (!QTest::qWaitFor(
                [&views] {
                    return !views->serverManager()->property("importRows").toList().isEmpty();
                },
                10000))
            std::fprintf(stderr, "the instances were not listed\n");
        break;
    case Shot::prometheusEdit:
        state.startEditServerById(edited);
        state.setProperty("showAdvancedServerOptions", true);
        typeInto(window, QStringLiteral("tokenField"), QStringLiteral("s3cr3t-token"));
        break;
    case Shot::alias:
        typeInto(window, QStringLiteral("pasteField"), QStringLiteral("web1"));
        if (!QTest::qWaitFor([&state] { return !state.inputServerVia().isEmpty(); }, 10000))
            std::fprintf(stderr, "the alias was not resolved\n");
        break;
    case Shot::failed:
    case Shot::testing:
        typeInto(window, QStringLiteral("pasteField"), QStringLiteral("root@203.0.113.10"));
        typeInto(window, QStringLiteral("passwordField"), QStringLiteral("hunter2hunter2"));
        state.connectAndSave();
        if (shot == Shot::failed &&
            !QTest::qWaitFor([&state] { return state.lastTestFailed(); }, 10000))
            std::fprintf(stderr, "the test did not fail\n");
        break;
    }
    QTest::qWait(shot == Shot::testing ? 400 : 150);
    const QString file = dir + QStringLiteral("/manager-") + name + QStringLiteral(".png");
    const bool saved = window->grabWindow().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    (void)QTest::qWaitFor([&state] { return !state.isTestingServer() && !state.isVpsLoading(); },
                          15000);
    QFile::remove(AppState::settingsPath());
    if (shot == Shot::passwordNeeded && !KeyringDaemon::unlockDefault())
        std::fprintf(stderr, "the keyring could not be unlocked\n");
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // A second argument names the one view to render ("prometheus"); all of them without it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(dir);

    // A keyring of its own, so the footer shows the usual notice.
    KeyringDaemon keyring;
    if (!keyring.start())
        std::fprintf(stderr, "the keyring did not start\n");

    bool ok = true;
    for (const auto& [look, scheme] : {std::pair("dark", 1u), std::pair("light", 2u)}) {
        TestSettingsPortal portal(QStringLiteral("screenshot-portal"), scheme);
        if (!portal.start())
            std::fprintf(stderr, "the settings portal did not start\n");
        for (AppLanguage lang : Languages::allCases) {
            const QString suffix =
                u'-' + Languages::rawValue(lang) + u'-' + QString::fromLatin1(look);
            const std::pair<const char*, Shot> shots[] = {
                {"empty", Shot::empty},           {"table", Shot::table},
                {"detected", Shot::detected},     {"key", Shot::keyMode},
                {"agent", Shot::agent},           {"failed", Shot::failed},
                {"testing", Shot::testing},       {"password-needed", Shot::passwordNeeded},
                {"fleet", Shot::fleet},           {"alias", Shot::alias},
                {"prometheus", Shot::prometheus}, {"prometheus-edit", Shot::prometheusEdit},
            };
            for (const auto& [shotName, shot] : shots)
                if (only.isEmpty() || only == QLatin1String(shotName))
                    ok &= shoot(dir, QString::fromLatin1(shotName) + suffix, shot, lang);
        }
    }
    return ok ? 0 : 1;
}
