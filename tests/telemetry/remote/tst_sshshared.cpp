#include "SshCollector.h"
#include "TestSshServer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Polls of one server over one SSH login, against a real sshd on loopback.
class TestSshShared : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSshServer> m_sshd;
    std::unique_ptr<QTemporaryDir> m_scripts;

    [[nodiscard]] VpsServerConfig server(const QString& authType) const
    {
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.host = QStringLiteral("127.0.0.1");
        server.port = m_sshd->port();
        server.user = TestSshServer::account;
        server.authType = authType;
        if (authType == QLatin1String("password"))
            server.password = m_sshd->password();
        else
            server.keyPath = m_sshd->clientKey();
        return server;
    }

    [[nodiscard]] SshOptions shared() const
    {
        SshOptions options;
        options.program = m_sshd->sshWrapper();
        options.askpassDirectory = m_scripts->path();
        options.shareConnection = true;
        return options;
    }

    static ServerTestResult poll(const VpsServerConfig& server, const SshOptions& options)
    {
        return QCoro::waitFor(SshCollector::fetch(server, options));
    }

    // Whether a socket is at `path` (a removed or never made one: false).
    static bool isSocket(const QString& path)
    {
        struct stat info {};
        return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
               S_ISSOCK(info.st_mode);
    }

    static int modeOf(const QString& path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                        : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sshd = std::make_unique<TestSshServer>();
        if (!m_sshd->unavailableReason().isEmpty())
            QSKIP(qPrintable(m_sshd->unavailableReason()));
        m_scripts = std::make_unique<QTemporaryDir>();
        QVERIFY(m_scripts->isValid());
    }

    void cleanup()
    {
        SshCollector::endAll();
        QCOMPARE(SshCollector::sharedCount(), 0);
        if (!m_sshd)
            return;
        m_sshd->setRemoteScript({});
        m_sshd->endHangingSessions();
    }

    void tenPollsOneLogin_data()
    {
        QTest::addColumn<QString>("authType");
        QTest::newRow("key") << QStringLiteral("key");
        QTest::newRow("password") << QStringLiteral("password");
    }

    // Ten polls, one authentication in the server's log; the socket lives in a private folder.
    void tenPollsOneLogin()
    {
        QFETCH(QString, authType);
        const VpsServerConfig box = server(authType);
        const int before = m_sshd->acceptedLogins();
        for (int i = 0; i < 10; ++i) {
            m_sshd->clearRecords();
            const ServerTestResult result = poll(box, shared());
            QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
            QCOMPARE(result.telemetry->hostname, QSysInfo::machineHostName());
        }
        // The polls after the login ask the master for a session themselves: no ssh ran.
        QCOMPARE(m_sshd->lastArguments(), QStringList());
        QTRY_COMPARE(m_sshd->acceptedLogins(), before + 1);
        QCOMPARE(SshCollector::sharedCount(), 1);
        const QString socket = SshCollector::controlPath(box, shared());
        QVERIFY(isSocket(socket));
        QVERIFY(QFile::encodeName(socket).size() < 108);
        QCOMPARE(QFileInfo(socket).path(), SshCollector::controlDirectory());
        QCOMPARE(modeOf(QFileInfo(socket).path()), 0700);
        // No askpass script stays behind for the master.
        QVERIFY(QDir(m_scripts->path()).isEmpty());
    }

    // Without sharing (the connection test) every fetch logs in.
    void unsharedFetchesLogInEachTime()
    {
        SshOptions options = shared();
        options.shareConnection = false;
        const int before = m_sshd->acceptedLogins();
        for (int i = 0; i < 2; ++i)
            QVERIFY(poll(server(QStringLiteral("key")), options).telemetry);
        QTRY_COMPARE(m_sshd->acceptedLogins(), before + 2);
        QCOMPARE(SshCollector::sharedCount(), 0);
    }

    // A failed poll ends the connection: the next one logs in afresh.
    void failedPollEndsTheConnection()
    {
        const VpsServerConfig box = server(QStringLiteral("key"));
        const int before = m_sshd->acceptedLogins();
        QVERIFY(poll(box, shared()).telemetry);
        const QString socket = SshCollector::controlPath(box, shared());
        QVERIFY(isSocket(socket));
        m_sshd->setRemoteScript("exit 3\n");
        QVERIFY(!poll(box, shared()).telemetry);
        QCOMPARE(SshCollector::controlPath(box, shared()), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!isSocket(socket), 3000);
        m_sshd->setRemoteScript({});
        QVERIFY(poll(box, shared()).telemetry);
        QTRY_COMPARE(m_sshd->acceptedLogins(), before + 2);
    }

    // What the server's side does over a shared connection comes out as over a login of its
    // own: a failure with its text, only the first 64 KiB of a flood, a time limit.
    void sessionOutcomes_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<QString>("rawError");
        QTest::addColumn<bool>("keepsConnection");
        QTest::newRow("a 10 MB flood before the line")
            << QByteArray("head -c 10485760 /dev/zero | tr '\\0' x\necho\n"
                          "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n")
            << int(SshErrorKind::unexpectedOutput) << QStringLiteral("Unexpected output format")
            << true;
        QTest::newRow("failure of the remote command")
            << QByteArray("echo 'df: /mnt/nas: Stale file handle' >&2\nexit 1\n")
            << int(SshErrorKind::unknown) << QStringLiteral("df: /mnt/nas: Stale file handle")
            << false;
        QTest::newRow("a flood on the error stream")
            << QByteArray("head -c 10485760 /dev/zero | tr '\\0' x >&2\nexit 1\n")
            << int(SshErrorKind::unknown) << QString(64 * 1024, u'x') << false;
        QTest::newRow("a command that never ends")
            << m_sshd->hangingScript() << int(SshErrorKind::timeout)
            << QStringLiteral("No complete answer within 3 s; ssh was ended") << false;
    }
    void sessionOutcomes()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, errorKind);
        QFETCH(QString, rawError);
        QFETCH(bool, keepsConnection);
        SshOptions options = shared();
        options.timeLimit = std::chrono::seconds(3);
        const VpsServerConfig box = server(QStringLiteral("key"));
        QVERIFY(poll(box, options).telemetry);
        const QString socket = SshCollector::controlPath(box, options);
        m_sshd->setRemoteScript(script);
        m_sshd->clearRecords();
        const ServerTestResult result = poll(box, options);
        QCOMPARE(m_sshd->lastArguments(), QStringList()); // over the master, no ssh started
        QVERIFY(!result.telemetry);
        QVERIFY(result.errorKind);
        QCOMPARE(int(*result.errorKind), errorKind);
        QCOMPARE(result.rawError, rawError);
        // Output that cannot be read came over a working login; a failure ends the connection.
        QCOMPARE(SshCollector::controlPath(box, options), keepsConnection ? socket : QString());
    }

    // A master that ends while its session runs: the poll fails at once (not at the time
    // limit), and the next one logs in afresh.
    void masterEndingMidPoll()
    {
        SshOptions options = shared();
        options.timeLimit = std::chrono::seconds(60);
        const VpsServerConfig box = server(QStringLiteral("password"));
        const int before = m_sshd->acceptedLogins();
        QVERIFY(poll(box, options).telemetry);
        m_sshd->setRemoteScript(m_sshd->hangingScript());
        QTimer::singleShot(1000, [&] { SshCollector::endShared(box.id); });
        const ServerTestResult broken = poll(box, options);
        QVERIFY(!broken.telemetry);
        QVERIFY2(broken.errorKind != SshErrorKind::timeout,
                 qPrintable(broken.rawError.value_or(QString())));
        QVERIFY(!broken.rawError.value_or(QString()).isEmpty());
        m_sshd->setRemoteScript({});
        QVERIFY(poll(box, options).telemetry);
        QTRY_COMPARE(m_sshd->acceptedLogins(), before + 2);
    }

    // Something at the socket's place that does not answer as a master does: the poll still
    // comes through, by a login of its own, and the next one opens a new shared connection.
    void socketThatIsNoMaster_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("hangUp");
        QByteArray oldVersion(12, '\0');
        qToBigEndian(quint32(8), oldVersion.data());
        qToBigEndian(quint32(1), oldVersion.data() + 4);
        qToBigEndian(quint32(3), oldVersion.data() + 8);
        QTest::newRow("another protocol version") << oldVersion << false;
        QTest::newRow("an SSH server's greeting") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false;
        QTest::newRow("hangs up at once") << QByteArray() << true;
    }
    void socketThatIsNoMaster()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, hangUp);
        const VpsServerConfig box = server(QStringLiteral("password"));
        const int before = m_sshd->acceptedLogins();
        QVERIFY(poll(box, shared()).telemetry);
        const QString socket = SshCollector::controlPath(box, shared());
        QVERIFY(QFile::remove(socket));
        QLocalServer impostor;
        QVERIFY(impostor.listen(socket));
        int answered = 0;
        connect(&impostor, &QLocalServer::newConnection, &impostor, [&] {
            QLocalSocket* peer = impostor.nextPendingConnection();
            ++answered;
            if (hangUp)
                peer->abort();
            else
                peer->write(answer);
        });
        const ServerTestResult result = poll(box, shared());
        QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
        QCOMPARE(answered, 1);
        QTRY_COMPARE(m_sshd->acceptedLogins(), before + 2);
        impostor.close();
        QVERIFY(poll(box, shared()).telemetry);
        QTRY_COMPARE(m_sshd->acceptedLogins(), before + 3);
        QVERIFY(isSocket(SshCollector::controlPath(box, shared())));
        QVERIFY(QDir(m_scripts->path()).isEmpty());
    }

    // A changed or deleted record ends its server's connection, and only that one.
    void endSharedEndsOneServer()
    {
        const VpsServerConfig first = server(QStringLiteral("key"));
        const VpsServerConfig second = server(QStringLiteral("password"));
        QVERIFY(poll(first, shared()).telemetry);
        QVERIFY(poll(second, shared()).telemetry);
        const QString firstSocket = SshCollector::controlPath(first, shared());
        const QString secondSocket = SshCollector::controlPath(second, shared());
        QVERIFY(isSocket(firstSocket) && isSocket(secondSocket) && firstSocket != secondSocket);
        SshCollector::endShared(first.id);
        QTRY_VERIFY_WITH_TIMEOUT(!isSocket(firstSocket), 2000);
        QVERIFY(isSocket(secondSocket));
        QCOMPARE(SshCollector::sharedCount(), 1);
    }

    // A connection unused for its idle time ends by itself.
    void idleConnectionEnds()
    {
        SshOptions options = shared();
        options.idleLimit = std::chrono::milliseconds(300);
        const VpsServerConfig box = server(QStringLiteral("key"));
        QVERIFY(poll(box, options).telemetry);
        const QString socket = SshCollector::controlPath(box, options);
        QVERIFY(isSocket(socket));
        QTRY_VERIFY_WITH_TIMEOUT(!isSocket(socket), 3000);
        QCOMPARE(SshCollector::sharedCount(), 0);
    }

    // A wrong password is the master's failure, classified as any other login's.
    void refusedLoginIsClassified()
    {
        VpsServerConfig box = server(QStringLiteral("password"));
        box.password = QStringLiteral("wrong");
        const ServerTestResult result = poll(box, shared());
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, SshErrorKind::authFailed);
        QCOMPARE(SshCollector::sharedCount(), 0);
        QVERIFY(QDir(m_scripts->path()).isEmpty());
    }

    // The app's way out ends the master and its socket within the time the quit allows.
    void endAllRemovesTheSocket()
    {
        const VpsServerConfig box = server(QStringLiteral("password"));
        QVERIFY(poll(box, shared()).telemetry);
        const QString socket = SshCollector::controlPath(box, shared());
        QVERIFY(isSocket(socket));
        QElapsedTimer clock;
        clock.start();
        SshCollector::endAll();
        QVERIFY(!isSocket(socket));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A crashed app takes its masters along: the socket is gone within 2 s.
    void crashRemovesTheSocket()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENTROVA_SHARED_CHILD"), m_sshd->dir());
        environment.insert(QStringLiteral("ZENTROVA_SHARED_PORT"), QString::number(m_sshd->port()));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString socket = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        QVERIFY2(socket.startsWith(u'/'), child.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!isSocket(socket), 2000);
    }

    // Without $XDG_RUNTIME_DIR the sockets go to a private folder of /tmp, made or checked.
    void controlDirectoryFallback()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString expected =
            QStringLiteral("/tmp/zentrova-ssh-") + QString::number(::geteuid());
        QCOMPARE(SshCollector::controlDirectory(), expected);
        // Opened up by someone: closed again.
        ::chmod(QFile::encodeName(expected).constData(), 0755);
        QCOMPARE(SshCollector::controlDirectory(), expected);
        QCOMPARE(modeOf(expected), 0700);
        QTemporaryDir dir;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        QCOMPARE(SshCollector::controlDirectory(), dir.path() + QStringLiteral("/zentrova/ssh"));
        // A link planted where the folder goes is never followed.
        QTemporaryDir other;
        QDir(dir.path() + QStringLiteral("/zentrova")).removeRecursively();
        QVERIFY(QFile::link(other.path(), dir.path() + QStringLiteral("/zentrova")));
        QCOMPARE(SshCollector::controlDirectory(), expected);
        qputenv("XDG_RUNTIME_DIR", runtime);
        QDir().rmdir(expected); // when empty, as the program leaves it
    }
};

namespace {

// The child of crashRemovesTheSocket: one shared poll, the socket's path on stdout, and a
// crash that runs no clean-up.
int crashingChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = qEnvironmentVariable("ZENTROVA_SHARED_CHILD");
    VpsServerConfig server;
    server.id = QUuid::createUuid();
    server.host = QStringLiteral("127.0.0.1");
    server.port = qEnvironmentVariable("ZENTROVA_SHARED_PORT").toInt();
    server.user = TestSshServer::account;
    server.authType = QStringLiteral("key");
    server.keyPath = dir + QStringLiteral("/client_key");
    SshOptions options;
    options.program = dir + QStringLiteral("/ssh");
    options.shareConnection = true;
    const ServerTestResult result = QCoro::waitFor(SshCollector::fetch(server, options));
    if (!result.telemetry) {
        std::fprintf(stderr, "%s\n", qPrintable(result.rawError.value_or(QString())));
        return 1;
    }
    std::printf("%s\n", qPrintable(SshCollector::controlPath(server, options)));
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("ZENTROVA_SHARED_CHILD"))
        return crashingChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSshShared test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sshshared.moc"
