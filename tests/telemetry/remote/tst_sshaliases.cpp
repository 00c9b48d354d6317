#include "SshAliases.h"
#include "SshCollector.h"
#include "TestSshServer.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The user's ssh configuration: its Host names, what ssh makes of an alias, and polls through
// aliases and jump hosts on two real sshd on loopback.
class TestSshAliases : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSshServer> m_target;
    std::unique_ptr<TestSshServer> m_bastion;
    std::unique_ptr<QTemporaryDir> m_scripts;
    QTemporaryDir m_home; // HOME of the whole run: the user's own ~/.ssh is never touched

    static void write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
    }

    [[nodiscard]] static QString sshFolder() { return QDir::homePath() + QStringLiteral("/.ssh"); }

    // The entries of the two servers: "target" directly, "web1" through "bastion", "gate" a
    // bastion that only takes a password.
    [[nodiscard]] QByteArray serverEntries() const
    {
        const QByteArray account = TestSshServer::account.toUtf8();
        const QByteArray knownHosts =
            QFile::encodeName(m_bastion->path(QStringLiteral("known_hosts")));
        const QByteArray bastionEntry = "    HostName 127.0.0.1\n    Port " +
                                        QByteArray::number(m_bastion->port()) + "\n    User " +
                                        account + "\n    UserKnownHostsFile " + knownHosts +
                                        "\n    StrictHostKeyChecking accept-new\n";
        return "Host target\n    HostName 127.0.0.1\n    Port " +
               QByteArray::number(m_target->port()) + "\n    User " + account + "\n" +
               "Host web1\n    HostName 127.0.0.1\n    Port " +
               QByteArray::number(m_target->port()) + "\n    User " + account +
               "\n    ProxyJump bastion\n" + "Host bastion\n" + bastionEntry + "    IdentityFile " +
               QFile::encodeName(m_bastion->clientKey()) + "\n" +
               "Host web2\n    HostName 127.0.0.1\n    Port " +
               QByteArray::number(m_target->port()) + "\n    User " + account +
               "\n    ProxyJump gate\n" + "Host gate\n" + bastionEntry +
               "    PubkeyAuthentication no\n";
    }

    [[nodiscard]] SshOptions options(const QString& config) const
    {
        SshOptions options;
        options.program = m_target->sshWrapper();
        options.askpassDirectory = m_scripts->path();
        options.configFile = config;
        return options;
    }

    // The record the form makes of an alias: the alias as the host, ssh's user and port.
    static VpsServerConfig aliasServer(const QString& alias, const QString& config)
    {
        const std::optional<SshAlias> resolved = QCoro::waitFor(SshAliases::resolve(alias, config));
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.host = alias;
        server.user = resolved ? resolved->user : QString();
        server.port = resolved ? resolved->port : 22;
        return server;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A home of the test's own, whoever runs it and however: never the user's ~/.ssh.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QCOMPARE(QDir::homePath(), m_home.path());
        m_scripts = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        SshCollector::endAll();
        QDir(sshFolder()).removeRecursively();
    }

    void cleanupTestCase()
    {
        m_bastion.reset(); // the second server goes first
        m_target.reset();
    }

    // Concrete names only, each once, through Include (relative to ~/.ssh, with "~", globs),
    // whatever the keyword's case or an "=" after it; a loop of includes ends.
    void hostNames()
    {
        const QString config = sshFolder() + QStringLiteral("/config");
        write(config, "# Host commented\n"
                      "Host web1 web2\n    HostName 203.0.113.1\n"
                      "Host *.example !blocked db?  \n"
                      "HOST=db1\n"
                      "Match host web1\n    User admin\n"
                      "Include conf.d/*.conf\n"
                      "  include ~/.ssh/extra \"~/.ssh/with space\"\n"
                      "Host web1 last\n");
        write(sshFolder() + QStringLiteral("/conf.d/b.conf"), "Host b-host\n");
        write(sshFolder() + QStringLiteral("/conf.d/a.conf"), "Host a-host\nInclude config\n");
        write(sshFolder() + QStringLiteral("/conf.d/skipped.txt"), "Host never\n");
        write(sshFolder() + QStringLiteral("/extra"), "Host\textra1\n");
        write(sshFolder() + QStringLiteral("/with space"), "Host spaced\n");
        QCOMPARE(SshAliases::hostNames(config),
                 (QStringList{QStringLiteral("web1"), QStringLiteral("web2"), QStringLiteral("db1"),
                              QStringLiteral("a-host"),
                              // where a-host's file includes the config again
                              QStringLiteral("last"), QStringLiteral("b-host"),
                              QStringLiteral("extra1"), QStringLiteral("spaced")}));
        QCOMPARE(SshAliases::hostNames(sshFolder() + QStringLiteral("/missing")), QStringList());
        QCOMPARE(SshAliases::hostNames(sshFolder()), QStringList()); // a folder
    }

    // ssh -G says what an alias stands for, Include and all.
    void resolveAlias()
    {
        const QString config = sshFolder() + QStringLiteral("/config");
        write(config, "Include more\nHost *\n    ServerAliveInterval 9\n");
        write(sshFolder() + QStringLiteral("/more"),
              "Host web1\n    HostName 203.0.113.7\n    User deploy\n    Port 2202\n"
              "    ProxyJump admin@gw.example:2222\n"
              "Host plain\n    HostName 198.51.100.2\n");
        const std::optional<SshAlias> web1 =
            QCoro::waitFor(SshAliases::resolve(QStringLiteral("web1"), config));
        QVERIFY(web1);
        QCOMPARE(*web1, (SshAlias{QStringLiteral("203.0.113.7"), QStringLiteral("deploy"), 2202,
                                  QStringLiteral("admin@gw.example:2222")}));
        const std::optional<SshAlias> plain =
            QCoro::waitFor(SshAliases::resolve(QStringLiteral("plain"), config));
        QVERIFY(plain);
        QCOMPARE(plain->hostName, QStringLiteral("198.51.100.2"));
        QCOMPARE(plain->port, 22);
        QVERIFY(plain->proxyJump.isEmpty());
        // What ssh would read as an option is never handed to it.
        QVERIFY(!QCoro::waitFor(SshAliases::resolve(QStringLiteral("-oProxyCommand=x"), config)));
    }

    // A failing, missing or hanging ssh gives nothing, within the bound.
    void resolveFailures()
    {
        QTemporaryDir dir;
        const QString hanging = dir.filePath(QStringLiteral("ssh"));
        write(hanging, "#!/bin/sh\nexec sleep 30\n");
        QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(SshAliases::resolve(QStringLiteral("web1"), QString(), hanging,
                                                    std::chrono::milliseconds(300))));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QCoro::waitFor(SshAliases::resolve(QStringLiteral("web1"), QString(),
                                                    dir.filePath(QStringLiteral("none")))));
        QVERIFY(!QCoro::waitFor(SshAliases::resolve(QStringLiteral("web1"),
                                                    dir.filePath(QStringLiteral("no-config")))));
    }

    void startServers()
    {
        m_target = std::make_unique<TestSshServer>();
        if (!m_target->unavailableReason().isEmpty())
            QSKIP(qPrintable(m_target->unavailableReason()));
        m_bastion = std::make_unique<TestSshServer>();
        QVERIFY2(m_bastion->unavailableReason().isEmpty(),
                 qPrintable(m_bastion->unavailableReason()));
        QCOMPARE(m_bastion->password(), m_target->password());
    }

    // An alias with its own user and port, defined in an included file, polls as the alias.
    void aliasPolls()
    {
        if (!m_target)
            QSKIP("no test sshd");
        const QString config = sshFolder() + QStringLiteral("/config");
        write(config, "Include servers\n");
        write(sshFolder() + QStringLiteral("/servers"), serverEntries());
        VpsServerConfig server = aliasServer(QStringLiteral("target"), config);
        QCOMPARE(server.user, TestSshServer::account);
        QCOMPARE(server.port, m_target->port());
        server.authType = QStringLiteral("key");
        server.keyPath = m_target->clientKey();
        const ServerTestResult result =
            QCoro::waitFor(SshCollector::fetch(server, options(config)));
        QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
        QCOMPARE(m_target->lastArguments().mid(0, 2), (QStringList{QStringLiteral("-F"), config}));
        QVERIFY(
            m_target->lastArguments().contains(TestSshServer::account + QStringLiteral("@target")));
    }

    void jumpHost_data()
    {
        QTest::addColumn<QString>("authType");
        QTest::addColumn<bool>("pasted"); // "-J bastion" kept in the record, not the config's
        QTest::newRow("key") << QStringLiteral("key") << false;
        QTest::newRow("password") << QStringLiteral("password") << false;
        QTest::newRow("password, pasted -J") << QStringLiteral("password") << true;
    }

    // Through the bastion: both servers see a login, the poll reads the target.
    void jumpHost()
    {
        if (!m_target)
            QSKIP("no test sshd");
        QFETCH(QString, authType);
        QFETCH(bool, pasted);
        const QString config = sshFolder() + QStringLiteral("/config");
        write(config, serverEntries());
        VpsServerConfig server;
        if (pasted) {
            server.host = QStringLiteral("127.0.0.1");
            server.port = m_target->port();
            server.user = TestSshServer::account;
            server.jumpHost = QStringLiteral("bastion");
        } else {
            server = aliasServer(QStringLiteral("web1"), config);
        }
        server.authType = authType;
        server.password = m_target->password();
        server.keyPath = m_target->clientKey();
        const int targetBefore = m_target->acceptedLogins();
        const int bastionBefore = m_bastion->acceptedLogins();
        const ServerTestResult result =
            QCoro::waitFor(SshCollector::fetch(server, options(config)));
        QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
        QTRY_COMPARE(m_target->acceptedLogins(), targetBefore + 1);
        QTRY_COMPARE(m_bastion->acceptedLogins(), bastionBefore + 1);
        if (pasted)
            QVERIFY(m_target->lastArguments().contains(QStringLiteral("-J")));
    }

    // The askpass answers the target's ssh only: a bastion that asks for a password gets none,
    // even when it is the same.
    void askpassNeverAnswersTheJumpHost()
    {
        if (!m_target)
            QSKIP("no test sshd");
        const QString config = sshFolder() + QStringLiteral("/config");
        write(config, serverEntries());
        VpsServerConfig server = aliasServer(QStringLiteral("web2"), config);
        server.authType = QStringLiteral("password");
        server.password = m_target->password();
        const int targetBefore = m_target->acceptedLogins();
        const int bastionBefore = m_bastion->acceptedLogins();
        const ServerTestResult result =
            QCoro::waitFor(SshCollector::fetch(server, options(config)));
        QVERIFY(!result.telemetry);
        QVERIFY(result.errorKind.has_value());
        QCOMPARE(m_bastion->acceptedLogins(), bastionBefore);
        QCOMPARE(m_target->acceptedLogins(), targetBefore);
        // The same bastion with the key: the same password then reaches the target.
        server = aliasServer(QStringLiteral("web1"), config);
        server.authType = QStringLiteral("password");
        server.password = m_target->password();
        QVERIFY(QCoro::waitFor(SshCollector::fetch(server, options(config))).telemetry);
    }

    // Ten shared polls through the bastion: one login on the target.
    void sharedThroughTheBastion()
    {
        if (!m_target)
            QSKIP("no test sshd");
        const QString config = sshFolder() + QStringLiteral("/config");
        write(config, serverEntries());
        VpsServerConfig server = aliasServer(QStringLiteral("web1"), config);
        server.authType = QStringLiteral("password");
        server.password = m_target->password();
        SshOptions shared = options(config);
        shared.shareConnection = true;
        const int before = m_target->acceptedLogins();
        for (int i = 0; i < 10; ++i)
            QVERIFY(QCoro::waitFor(SshCollector::fetch(server, shared)).telemetry);
        QTRY_COMPARE(m_target->acceptedLogins(), before + 1);
    }
};

QTEST_GUILESS_MAIN(TestSshAliases)
#include "tst_sshaliases.moc"
