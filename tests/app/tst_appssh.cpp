#include "AppState.h"
#include "L10n.h"
#include "ServerListJson.h"
#include "TestSshServer.h"
#include "VpsTelemetry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ssh client carrying `mark` in its environment, with its askpass script when it has one.
struct SshClient {
    qint64 pid = 0;
    QString askpass;
    bool master = false; // the shared connection of the polls ("-M")
};

QList<SshClient> sshClientsMarked(const QByteArray& mark)
{
    QList<SshClient> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        if (readFile(dir + QStringLiteral("/comm")).trimmed() != "ssh")
            continue;
        const QList<QByteArray> environment =
            readFile(dir + QStringLiteral("/environ")).split('\0');
        if (!environment.contains(mark))
            continue;
        SshClient client{
            pid, {}, readFile(dir + QStringLiteral("/cmdline")).split('\0').contains("-M")};
        for (const QByteArray& variable : environment) {
            if (variable.startsWith("SSH_ASKPASS="))
                client.askpass = QFile::decodeName(variable.mid(12));
        }
        found.append(client);
    }
    return found;
}

} // namespace

// The app's own ssh runs against the real test sshd: what the server can read of the user's
// side, what reaches the terminal, and that no ssh (holding the password) outlives the app on
// any way out.
class TestAppSsh : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSshServer> m_sshd;
    QTemporaryDir m_home;    // stands in for the account's home, where ssh keeps known hosts
    QTemporaryDir m_config;  // XDG_CONFIG_HOME of the runs
    QTemporaryDir m_runtime; // XDG_RUNTIME_DIR of the runs, where the shared connections are
    QByteArray m_mark;       // in every run's environment, so its ssh can be found

    [[nodiscard]] QString target() const
    {
        return QStringLiteral("ssh -p %1 %2@127.0.0.1")
            .arg(m_sshd->port())
            .arg(TestSshServer::account);
    }

    // ssh ignores $HOME and writes known hosts under the home of the passwd entry: each run
    // gets a mount namespace of its own with a temporary folder over that home.
    void start(QProcess& app, const QStringList& arguments, const QStringList& variables = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "ZENTROVA_PASSWORD", "ZENTROVA_TOKEN"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QString::fromUtf8(m_mark.left(m_mark.indexOf('='))),
                   QString::fromUtf8(m_mark.mid(m_mark.indexOf('=') + 1)));
        for (const QString& variable : variables)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const QString home = QFile::decodeName(::getpwuid(::geteuid())->pw_dir);
        // HOME is that home, as in a user's session (the test runner gives the test another).
        env.insert(QStringLiteral("HOME"), home);
        app.setProcessEnvironment(env);
        // unshare and sh both exec: the process started here is the app itself.
        app.start(QStringLiteral("unshare"),
                  QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$1\" \"$2\" || exit 125; shift 2; "
                                             "exec \"$@\""),
                              QStringLiteral("sh"), m_home.path(), home, binary} +
                      arguments);
    }

    // The sockets of the shared connections the runs left.
    [[nodiscard]] QStringList controlSockets() const
    {
        return QDir(m_runtime.path() + QStringLiteral("/zentrova/ssh"))
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Waits until the remote command of a run hangs on the server, and returns the run's ssh
    // processes then.
    QList<SshClient> waitForHangingSession()
    {
        QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired()) {
            const QList<SshClient> clients = sshClientsMarked(m_mark);
            if (m_sshd->sessionHangs() && !clients.isEmpty())
                return clients;
            QTest::qWait(50);
        }
        return {};
    }

    void writeServerList(const QString& authType)
    {
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("hung");
        server.connectionType = ServerConnectionType::ssh;
        server.host = QStringLiteral("127.0.0.1");
        server.port = m_sshd->port();
        server.user = TestSshServer::account;
        server.authType = authType;
        server.keyPath = m_sshd->clientKey();
        QSettings settings(m_config.filePath(QStringLiteral("zentrova/zentrova.conf")),
                           QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode({server}));
        settings.sync();
    }

    struct Result {
        int exitCode = -1;
        QString message;
        QByteArray json;
    };

    Result checkServer(const QByteArray& typed = {}, const QString& server = {})
    {
        QProcess app;
        start(app, {QStringLiteral("--check-server"), server.isEmpty() ? target() : server},
              {QStringLiteral("ZENTROVA_PASSWORD=") + m_sshd->password()});
        if (!app.waitForStarted(10'000))
            return {};
        app.write(typed); // and the pipe stays open, like a terminal
        app.waitForFinished(60'000);
        return Result{app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -2,
                      QString::fromUtf8(app.readAllStandardError()).trimmed(),
                      app.readAllStandardOutput()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sshd = std::make_unique<TestSshServer>();
        if (!m_sshd->unavailableReason().isEmpty())
            QSKIP(qPrintable(m_sshd->unavailableReason()));
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")});
        if (!probe.waitForFinished(10'000) || probe.exitCode() != 0)
            QSKIP("no mount namespace here to keep ssh's known hosts away from the real home");
        m_mark = "ZENTROVA_TEST_RUN=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    }

    void cleanup()
    {
        // The server side of a hung session is ended by the test, not left to sleep on.
        m_sshd->endHangingSessions();
        m_sshd->setRemoteScript({});
        QFile::remove(m_config.filePath(QStringLiteral("zentrova/zentrova.conf")));
        for (const SshClient& client : sshClientsMarked(m_mark))
            ::kill(pid_t(client.pid), SIGKILL);
    }

    // Every way the app can end while its ssh waits on a hung remote command: the ssh ends with
    // it, askpass script and all, within 2 s.
    void noSshOutlivesTheApp_data()
    {
        QTest::addColumn<QString>("mode"); // check-server, print, watch or tray
        QTest::addColumn<int>("signal");   // 0: the app gives up by itself
        QTest::addColumn<int>("exitCode"); // -2: killed
        QTest::newRow("--check-server, SIGTERM")
            << QStringLiteral("check-server") << SIGTERM << 128 + SIGTERM;
        QTest::newRow("--check-server, SIGINT")
            << QStringLiteral("check-server") << SIGINT << 128 + SIGINT;
        QTest::newRow("--check-server, SIGHUP")
            << QStringLiteral("check-server") << SIGHUP << 128 + SIGHUP;
        QTest::newRow("--check-server, crash (SIGKILL)")
            << QStringLiteral("check-server") << SIGKILL << -2;
        QTest::newRow("--print, after its wait") << QStringLiteral("print") << 0 << 0;
        QTest::newRow("--print, SIGTERM during its wait")
            << QStringLiteral("print") << SIGTERM << 128 + SIGTERM;
        QTest::newRow("--watch, SIGINT") << QStringLiteral("watch") << SIGINT << 128 + SIGINT;
        QTest::newRow("tray, SIGTERM") << QStringLiteral("tray") << SIGTERM << 0;
        QTest::newRow("tray, crash (SIGKILL)") << QStringLiteral("tray") << SIGKILL << -2;
    }
    void noSshOutlivesTheApp()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        m_sshd->setRemoteScript(m_sshd->hangingScript(120));
        QProcess app;
        if (mode == QLatin1String("check-server")) {
            start(app, {QStringLiteral("--check-server"), target()},
                  {QStringLiteral("ZENTROVA_PASSWORD=") + m_sshd->password()});
        } else {
            // A stored server logs in with its key: the password would need a keyring.
            writeServerList(QStringLiteral("key"));
            start(app, mode == QLatin1String("tray") ? QStringList()
                                                     : QStringList{QStringLiteral("--") + mode});
        }
        QVERIFY(app.waitForStarted(10'000));
        const QList<SshClient> running = waitForHangingSession();
        QVERIFY2(!running.isEmpty(), "the remote command did not start");
        // The check of one server, a connection test, logs in by an ssh of its own. The stored
        // server's polls go over a shared connection: its master is the only ssh, as the app
        // asks it for the session itself.
        const bool shared = mode != QLatin1String("check-server");
        QCOMPARE(running.size(), 1);
        const SshClient ssh = running.first();
        QCOMPARE(ssh.master, shared);
        if (!shared)
            QVERIFY2(QFile::exists(ssh.askpass), qPrintable(ssh.askpass));
        QCOMPARE(controlSockets().size(), shared ? 1 : 0);

        if (signal != 0) {
            ::kill(pid_t(app.processId()), signal);
            QVERIFY(app.waitForFinished(10'000));
        } else {
            // --print gives up on the server after 10 s and prints the line without it.
            QVERIFY(app.waitForFinished(30'000));
            QVERIFY(app.readAllStandardOutput().contains("hung"));
        }
        QCOMPARE(app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -2, exitCode);
        QTRY_VERIFY_WITH_TIMEOUT(sshClientsMarked(m_mark).isEmpty(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(controlSockets().isEmpty(), 2000);
        // A crash cannot remove its script: it holds no secret (the password is only in ssh's
        // environment, gone with ssh); anything else removes it.
        if (!ssh.askpass.isEmpty()) {
            if (signal == SIGKILL)
                QFile::remove(ssh.askpass);
            else
                QVERIFY2(!QFile::exists(ssh.askpass), qPrintable(ssh.askpass));
        }
    }

    // A name of the user's ssh configuration is checked as ssh reaches it: its user and port
    // come from there, not root and 22.
    void checkServerFollowsAnAlias_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("as pasted") << QStringLiteral("ssh trial-box");
        QTest::newRow("the bare name") << QStringLiteral("trial-box");
    }
    void checkServerFollowsAnAlias()
    {
        QFETCH(QString, target);
        QDir(m_home.path()).mkpath(QStringLiteral(".ssh"));
        QFile config(m_home.filePath(QStringLiteral(".ssh/config")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("Host trial-box\n  HostName 127.0.0.1\n  Port %1\n  User %2\n")
                         .arg(m_sshd->port())
                         .arg(TestSshServer::account)
                         .toUtf8());
        config.close();
        const Result run = checkServer({}, target);
        config.remove();
        QVERIFY2(run.exitCode == 0, qPrintable(run.message));
        QVERIFY2(run.message.startsWith(QStringLiteral("Connected to ")), qPrintable(run.message));
    }

    // ssh reads nothing of the app's standard input: not a terminal's, not the file a shell
    // loop reads its hosts from.
    void serverCannotReadStandardInput()
    {
        m_sshd->setRemoteScript(
            "read -r typed\necho \"got-$typed|0.1 0.2 0.3|100.0 50.0 50.0|10.0 5.0 5.0 50|1h\"\n");
        const Result run = checkServer("TYPED-BY-THE-USER\n");
        QCOMPARE(run.exitCode, 0);
        const std::optional<VpsTelemetry> telemetry = VpsTelemetryJson::decode(run.json);
        QVERIFY2(telemetry, run.json.constData());
        QCOMPARE(telemetry->hostname, QStringLiteral("got-"));
        QCOMPARE(run.message, QStringLiteral("Connected to got- \u2022 RAM 50%"));
    }

    // What the server prints reaches the terminal without its control characters; the JSON
    // keeps the value, escaped.
    void remoteTextIsMadePlain()
    {
        m_sshd->setRemoteScript("printf '\\033]0;owned\\007web\\033[2J\\342\\200\\256x|0.1 0.2 "
                                "0.3|100.0 50.0 50.0|10.0 5.0 5.0 50|1h\\n'\n");
        const Result run = checkServer();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.message, QStringLiteral("Connected to \uFFFD]0;owned\uFFFDweb\uFFFD[2J\uFFFDx "
                                             "\u2022 RAM 50%"));
        QVERIFY(!run.json.contains('\x1b'));
        const std::optional<VpsTelemetry> telemetry = VpsTelemetryJson::decode(run.json);
        QVERIFY2(telemetry, run.json.constData());
        QCOMPARE(telemetry->hostname, QStringLiteral("\x1b]0;owned\aweb\x1b[2J\u202Ex"));
    }

    // A login that worked but printed what cannot be read says so.
    void unreadableOutputIsNamed_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("a 10 MB flood")
            << QByteArray("head -c 10485760 /dev/zero | tr '\\0' x\necho\n"
                          "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
        QTest::newRow("not UTF-8") << QByteArray("printf 'h|1|2|3|\\377\\n'\n");
    }
    void unreadableOutputIsNamed()
    {
        QFETCH(QByteArray, script);
        m_sshd->setRemoteScript(script);
        const Result run = checkServer();
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.message, L10n::text(L10nKey::sshErrOutput, AppLanguage::en));
    }
};

QTEST_GUILESS_MAIN(TestAppSsh)
#include "tst_appssh.moc"
