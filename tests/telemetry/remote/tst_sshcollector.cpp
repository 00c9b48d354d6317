/*
 * Runs SystemTelemetry's ssh poll and connection test against a real sshd and checks what comes
 * back: a parsed sample, or an error kind with its raw text. Most cases take a record from
 * passwordServer or keyServer, alter it and send it through fetch, which clears the server's
 * records first, so the arguments and askpass details read afterwards belong to that one run. What
 * the remote side prints is set per case with setRemoteScript; cleanup takes it back and checks
 * that no askpass script stayed behind. The cases share one server, and Qt Test runs the slots in
 * the order they are declared, so the case that replaces the host key has to stay at the end.
 */
#include "SshOutput.h"
#include "SystemTelemetry.h"
#include "TestSshServer.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

// Failure messages name the kind, not "<null>".
namespace QTest {
// QCOMPARE frees the returned text with delete[], so it has to be a qstrdup copy, never the
// literal itself. The specialization must stand before the first comparison that uses it.
template <> char* toString(const std::optional<SshErrorKind>& kind)
{
    return qstrdup(kind ? QMetaEnum::fromType<SshErrorKind>().valueToKey(int(*kind)) : "none");
}
} // namespace QTest

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row, with cleanup after each row.
class TestSshCollector : public QObject {
    Q_OBJECT

private:
    // Shared by the cases: whatever one of them changes on the server lasts into the next unless
    // cleanup undoes it.
    std::unique_ptr<TestSshServer> m_sshd;
    std::unique_ptr<QTemporaryDir> m_scripts; // where the askpass scripts go in most cases

    // The base of the other records. It reads the port and password of the running server, so it
    // only works once initTestCase has created it.
    [[nodiscard]] VpsServerConfig passwordServer() const
    {
        VpsServerConfig server;
        server.name = QStringLiteral("Test box");
        server.host = QStringLiteral("127.0.0.1");
        server.port = m_sshd->port();
        server.user = TestSshServer::account;
        server.authType = QStringLiteral("password");
        server.password = m_sshd->password();
        return server;
    }

    // The password is cleared so that a login that succeeds can only be due to the key.
    [[nodiscard]] VpsServerConfig keyServer(const QString& keyPath) const
    {
        VpsServerConfig server = passwordServer();
        server.authType = QStringLiteral("key");
        server.password.clear();
        server.keyPath = keyPath;
        return server;
    }

    // The wrapper runs in place of plain ssh, which is how the cases can compare the arguments it
    // was given. A script folder of the test's own keeps the leftover count free of files that
    // other programs put in /tmp.
    [[nodiscard]] SshOptions options() const
    {
        SshOptions options;
        options.program = m_sshd->sshWrapper();
        options.askpassDirectory = m_scripts->path();
        return options;
    }

    // One fetch, awaited while the event loop runs; counts the loop's turns meanwhile.
    ServerTestResult fetch(const VpsServerConfig& server, const SshOptions& options,
                           int* ticks = nullptr)
    {
        // The timer fires every 5 ms, but only while the event loop runs. A fetch that blocked the
        // thread would leave the count at 0, which passwordLogin checks.
        QTimer ticker;
        int turns = 0;
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start(5);
        // Without this, arguments left from an earlier run could pass for this one's, and an empty
        // list would not prove that ssh was never started.
        m_sshd->clearRecords();
        ServerTestResult result = QCoro::waitFor(
            SystemTelemetry::shared().fetchSshTelemetryWithDiagnostics(server, options));
        if (ticks)
            *ticks = turns;
        return result;
    }

    // Live processes whose environment holds `variable` ("NAME=value").
    [[nodiscard]] static int processesWith(const QByteArray& variable)
    {
        // The environ file separates its entries with NUL bytes, so the split compares whole
        // "NAME=value" strings and a longer value with the same beginning does not match.
        // Directories that are no process, such as /proc/sys, have no such file and are skipped,
        // as are processes that may not be read. /proc/self is listed too, so a variable set in
        // the test's own environment would be counted more than once.
        int count = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
            if (environment.open(QIODevice::ReadOnly) &&
                environment.readAll().split('\0').contains(variable))
                ++count;
        }
        return count;
    }

    [[nodiscard]] static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // QDir::System adds special files such as pipes and broken links, which QDir::Files alone
    // leaves out.
    [[nodiscard]] QStringList leftoverScripts(const QString& dir) const
    {
        return QDir(dir).entryList({QStringLiteral("zentrova_askpass_*")},
                                   QDir::Files | QDir::Hidden | QDir::System);
    }

    // The complete command line in its exact order: fixed options, the case's login options, then
    // "--", the target and the remote command as a single argument. After "--" ssh reads no more
    // options, so the target cannot be taken for one. The comparison is exact, so an option added,
    // dropped or moved in the collector has to be changed here too.
    [[nodiscard]] QStringList expectedArguments(const QStringList& auth,
                                                const QString& target) const
    {
        return QStringList{QStringLiteral("-p"), QString::number(m_sshd->port()),
                           QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                           QStringLiteral("-o"), QStringLiteral("ConnectTimeout=6"),
                           QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=3"),
                           QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
                           QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")} +
               auth + QStringList{QStringLiteral("--"), target, SshOutput::remoteCommand()};
    }

    [[nodiscard]] QString target() const
    {
        return TestSshServer::account + QStringLiteral("@127.0.0.1");
    }

    // A copy of the authorized key under the test's home, with the given mode.
    [[nodiscard]] QString homeKey(const QString& name, QFile::Permissions permissions) const
    {
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
        const QString path = QDir::homePath() + QStringLiteral("/.ssh/") + name;
        // QFile::copy does not overwrite, and two cases use the name id_test, so an earlier copy
        // has to go first. The mode is set after copying because the copy takes over the
        // permissions of its source.
        QFile::remove(path);
        QFile::copy(m_sshd->clientKey(), path);
        QFile::setPermissions(path, permissions);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sshd = std::make_unique<TestSshServer>();
        // A skip in initTestCase skips the whole run, so the cases need no check of their own for
        // a usable server.
        if (!m_sshd->unavailableReason().isEmpty())
            QSKIP(qPrintable(m_sshd->unavailableReason()));
        m_scripts = std::make_unique<QTemporaryDir>();
        QVERIFY(m_scripts->isValid());
    }

    void cleanup()
    {
        // Covers the runs that use the test's own folder. passwordLogin writes to /tmp instead and
        // checks its script's path itself.
        if (m_scripts)
            QVERIFY2(leftoverScripts(m_scripts->path()).isEmpty(),
                     qPrintable(leftoverScripts(m_scripts->path()).join(u' ')));
        if (m_sshd) {
            m_sshd->setRemoteScript({});
            m_sshd->endHangingSessions();
        }
    }

    // The password only ever reaches ssh through its environment: not in the arguments, not in
    // the script, which is owner-only, named as expected and gone afterwards.
    void passwordLogin()
    {
        SshOptions opts = options();
        opts.askpassDirectory = QStringLiteral("/tmp"); // where the program itself puts it
        int ticks = 0;
        const ServerTestResult result = fetch(passwordServer(), opts, &ticks);
        QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
        QVERIFY(!result.errorKind && !result.rawError);
        QVERIFY2(ticks > 0, "the event loop stood still during the fetch");

        const VpsTelemetry& t = *result.telemetry;
        QCOMPARE(t.status, QStringLiteral("online"));
        // The server runs on this machine, so the remote host name must be the local one, and the
        // timestamp, read as seconds since the epoch, must lie within an hour of the local clock.
        QCOMPARE(t.hostname, QSysInfo::machineHostName());
        QCOMPARE(t.load->size(), 3);
        QVERIFY(t.ram->total_mb > 0 && t.ram->used_mb > 0 && t.ram->percent);
        QVERIFY(t.disk->total_gb > 0 && t.disk->free_gb && t.disk->percent);
        QVERIFY(t.uptime->endsWith(u'h'));
        const double stamp = t.timestamp->toDouble();
        QVERIFY(qAbs(stamp - double(QDateTime::currentSecsSinceEpoch())) < 3600);

        const QStringList arguments = m_sshd->lastArguments();
        // BatchMode=no lets ssh ask for the password at all. With one prompt allowed, a wrong
        // password fails after a single refusal instead of being sent again.
        QCOMPARE(arguments, expectedArguments({QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
                                               QStringLiteral("-o"),
                                               QStringLiteral("NumberOfPasswordPrompts=1")},
                                              target()));
        for (const QString& argument : arguments)
            QVERIFY(!argument.contains(QStringLiteral("ss\"$")));
        // ssh starts the script, so $PPID is the ssh that asks, and the fourth field of its stat
        // line is that ssh's own parent: "812 (ssh) S 640 ..." gives 640. Only when this matches
        // the expected parent is the secret printed. An ssh started by another ssh, as for a jump
        // host, has a different parent and gets no answer. printf with %s writes the password
        // unchanged, whereas echo may interpret backslashes in it.
        QCOMPARE(m_sshd->lastAskpassScript(),
                 QByteArray("#!/bin/sh\n"
                            "read -r _ _ _ parent _ < \"/proc/$PPID/stat\" || exit 1\n"
                            "[ \"$parent\" = \"$ZENTROVA_ASKPASS_PARENT\" ] || exit 1\n"
                            "printf '%s\\n' \"$ZENTROVA_ASKPASS_SECRET\"\n"));
        QCOMPARE(m_sshd->lastAskpassMode(), QStringLiteral("700"));
        const QString scriptPath = m_sshd->lastAskpassPath();
        // Eight upper-case hex digits, for example zentrova_askpass_0A1B2C3D.sh. The anchors also
        // rule out any subfolder of /tmp.
        QVERIFY2(QRegularExpression(QStringLiteral("^/tmp/zentrova_askpass_[0-9A-F]{8}\\.sh$"))
                     .match(scriptPath)
                     .hasMatch(),
                 qPrintable(scriptPath));
        QVERIFY(!QFile::exists(scriptPath));
    }

    // The account's start-up file greets before the data line, and a key under "~" is found.
    void keyLoginPastTheBanner()
    {
        const QString key =
            homeKey(QStringLiteral("id_test"), QFile::ReadOwner | QFile::WriteOwner);
        // A plain login as a control: it proves that the banner really comes before the output.
        // Without it the fetch below could pass with no banner there to skip.
        QProcess plain;
        plain.start(m_sshd->sshWrapper(),
                    {QStringLiteral("-p"), QString::number(m_sshd->port()), QStringLiteral("-o"),
                     QStringLiteral("StrictHostKeyChecking=accept-new"), QStringLiteral("-o"),
                     QStringLiteral("BatchMode=yes"), QStringLiteral("-i"), key, target(),
                     QStringLiteral("hostname")});
        QVERIFY(plain.waitForFinished(60'000));
        QVERIFY(plain.readAllStandardOutput().startsWith(QByteArray(TestSshServer::banner + '\n')));

        // The spaces, line break and tab around host and user must be gone by the time ssh is
        // called, and the "~" must have become the full path: the comparison below expects the
        // bare target and the absolute key.
        VpsServerConfig server = keyServer(QStringLiteral("~/.ssh/id_test"));
        server.host = QStringLiteral("  127.0.0.1\n");
        server.user = QStringLiteral(" ") + TestSshServer::account + QStringLiteral("\t");
        const ServerTestResult result = fetch(server, options());
        QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
        QCOMPARE(result.telemetry->hostname, QSysInfo::machineHostName());
        QCOMPARE(m_sshd->lastArguments(),
                 expectedArguments({QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                                    QStringLiteral("-i"), key},
                                   target()));
        // A key login needs no askpass script, so none may have been used.
        QVERIFY(m_sshd->lastAskpassPath().isEmpty());
    }

    // Both fetches are started before either is awaited, so their askpass scripts and processes
    // exist side by side. If they shared a script, the run that ended first could take it away
    // from the other. The fetch helper does not fit here because it waits for its one call to
    // finish.
    void overlappingCallsShareNothing()
    {
        const VpsServerConfig server = passwordServer();
        auto first = SystemTelemetry::shared().fetchSshTelemetryWithDiagnostics(server, options());
        auto second = SystemTelemetry::shared().fetchSshTelemetryWithDiagnostics(server, options());
        QVERIFY(QCoro::waitFor(std::move(first)).telemetry);
        QVERIFY(QCoro::waitFor(std::move(second)).telemetry);
    }

    // A wrong password is refused quickly by the server, never reported as a time-out.
    void wrongPassword()
    {
        VpsServerConfig server = passwordServer();
        server.password = QStringLiteral("not-the-password");
        // Each run must give the same kind, so a refusal that is only sometimes recognised fails
        // the case.
        for (int run = 0; run < 3; ++run) {
            const ServerTestResult result = fetch(server, options());
            QVERIFY(!result.telemetry);
            QCOMPARE(result.errorKind, SshErrorKind::authFailed);
            QVERIFY(result.rawError->contains(QLatin1String("Permission denied")));
        }
    }

    // Cases where no password reaches ssh, so the login fails in batch mode.
    void noPasswordGiven_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("askpassDirectory");
        QTest::newRow("empty password") << QString() << QString();
        // A script that cannot be written does not stop the fetch: ssh still runs, but with the
        // same arguments as for an empty password.
        QTest::newRow("script cannot be written")
            << m_sshd->password() << QStringLiteral("/nonexistent/zentrova");
    }
    void noPasswordGiven()
    {
        QFETCH(QString, password);
        QFETCH(QString, askpassDirectory);
        VpsServerConfig server = passwordServer();
        server.password = password;
        SshOptions opts = options();
        // An empty column keeps the folder from options(), so the first row differs only in its
        // password.
        if (!askpassDirectory.isEmpty())
            opts.askpassDirectory = askpassDirectory;
        const ServerTestResult result = fetch(server, opts);
        QCOMPARE(result.errorKind, SshErrorKind::authFailed);
        // With nobody to answer a prompt, BatchMode=yes makes ssh fail at once instead of asking.
        QCOMPARE(
            m_sshd->lastArguments(),
            expectedArguments({QStringLiteral("-o"), QStringLiteral("BatchMode=yes")}, target()));
        QVERIFY(m_sshd->lastAskpassPath().isEmpty());
    }

    // A user that is blank after trimming becomes root. The type "agent" adds neither a key nor an
    // askpass, so the password still present in the record must not be used.
    void emptyUserLogsInAsRoot()
    {
        VpsServerConfig server = passwordServer();
        server.user = QStringLiteral(" \n");
        server.authType = QStringLiteral("agent");
        const ServerTestResult result = fetch(server, options());
        QCOMPARE(result.errorKind, SshErrorKind::authFailed); // root is not let in here
        QCOMPARE(m_sshd->lastArguments(),
                 expectedArguments({QStringLiteral("-o"), QStringLiteral("BatchMode=yes")},
                                   QStringLiteral("root@127.0.0.1")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<SshErrorKind>("kind");
        QTest::newRow("closed port")
            << QStringLiteral("127.0.0.1") << true << SshErrorKind::connectionRefused;
        // The top-level name .invalid is reserved and never resolves, so the row does not depend
        // on the network it runs in.
        QTest::newRow("unknown name")
            << QStringLiteral("no-such-host.invalid") << false << SshErrorKind::dnsFailed;
    }
    void failures()
    {
        QFETCH(QString, host);
        QFETCH(bool, closedPort);
        QFETCH(SshErrorKind, kind);
        VpsServerConfig server = passwordServer();
        server.host = host;
        // Port 0 lets the system pick a free port. The probe closes at the end of this block, so
        // nothing listens there when ssh connects and the connection is refused.
        if (closedPort) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            server.port = probe.serverPort();
        }
        const ServerTestResult result = fetch(server, options());
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, kind);
        QVERIFY(!result.rawError->isEmpty());
    }

    // Nothing is started for these: the wrapper never ran.
    void refusedBeforeStart_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<SshErrorKind>("kind");
        QTest::addColumn<QString>("rawError"); // the whole text, or a part when it ends in "…"
        const QString none;
        QTest::newRow("blank host") << QStringLiteral(" \n ") << TestSshServer::account << none
                                    << SshErrorKind::dnsFailed << QStringLiteral("Empty host");
        // The message quotes the path as the user wrote it, with "~", not the expanded one.
        QTest::newRow("missing key")
            << QStringLiteral("127.0.0.1") << TestSshServer::account
            << QStringLiteral("~/.ssh/absent_key") << SshErrorKind::keyMissing
            << QStringLiteral("Key file not found: ~/.ssh/absent_key");
        // If ssh read this as an option, it would run the touch command and create the file that
        // PWNED is replaced with. The absent file shows that this did not happen.
        QTest::newRow("option as user")
            << QStringLiteral("127.0.0.1") << QStringLiteral("-oProxyCommand=touch PWNED") << none
            << SshErrorKind::unknown << QStringLiteral("Refused user…");
        // The leading space hides the dash from a check made before trimming, so this row fails
        // unless the trimmed value is the one examined.
        QTest::newRow("option as host")
            << QStringLiteral(" -oProxyCommand=touch PWNED") << TestSshServer::account << none
            << SshErrorKind::unknown << QStringLiteral("Refused host…");
    }
    void refusedBeforeStart()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, keyPath);
        QFETCH(SshErrorKind, kind);
        QFETCH(QString, rawError);
        const QString pwned = m_sshd->path(QStringLiteral("pwned"));
        // Only the row about a missing key fills keyPath; the others use the password record.
        VpsServerConfig server = keyPath.isEmpty() ? passwordServer() : keyServer(keyPath);
        server.host = host.replace(QLatin1String("PWNED"), pwned);
        server.user = user.replace(QLatin1String("PWNED"), pwned);
        const ServerTestResult result = fetch(server, options());
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, kind);
        // For "Refused user…" the last character is cut off and the raw error only has to start
        // with "Refused user". Texts without the ellipsis must match in full.
        if (rawError.endsWith(u'…'))
            QVERIFY2(result.rawError->startsWith(rawError.chopped(1)),
                     qPrintable(*result.rawError));
        else
            QCOMPARE(result.rawError, rawError);
        QVERIFY(m_sshd->lastArguments().isEmpty());
        QVERIFY(!QFile::exists(pwned));
    }

    // ssh warns about the key and skips it; the login then fails, and the denial decides.
    void worldReadableKey()
    {
        // Mode 644. ssh ignores a private key that group or others can read, and with no password
        // in the record there is nothing else to log in with.
        const QString key =
            homeKey(QStringLiteral("id_loose"),
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const ServerTestResult result = fetch(keyServer(key), options());
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, SshErrorKind::authFailed);
        QVERIFY(result.rawError->contains(QLatin1String("bad permissions")));
    }

    // A program that does not exist never starts, so the fetch has to report that itself instead
    // of waiting for a process to finish. cleanup then checks that no script is left from this
    // path either.
    void cannotStartSsh()
    {
        SshOptions opts = options();
        opts.program = m_sshd->path(QStringLiteral("no-such-ssh"));
        const ServerTestResult result = fetch(passwordServer(), opts);
        QCOMPARE(result.errorKind, SshErrorKind::unknown);
        QVERIFY(!result.rawError->isEmpty());
    }

    // What the server side prints (after the banner of its start-up file) and what comes of it.
    void remoteOutputs_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("rawError"); // empty: a sample is expected
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<bool>("ramPercent");

        const QString format = QStringLiteral("Unexpected output format");
        // sshd puts the command the client asked for into SSH_ORIGINAL_COMMAND when a forced
        // command runs instead. Rows that append this line therefore produce the real sample, with
        // extra output around it.
        const QByteArray run = "/bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n";
        QTest::newRow("garbage") << QByteArray("echo 'this is not it'\n") << format << QString()
                                 << false;
        QTest::newRow("nothing but the banner")
            << QByteArray("exit 0\n") << format << QString() << false;
        // The fields are host name, load, memory, disk and uptime, split at "|". Anything after
        // the fifth is ignored and does not spoil the sample.
        QTest::newRow("more than five fields")
            << QByteArray("echo 'web-9|1 2 3|100.0 25.0 25.0|10.0 5.0 5.0 50|2h|x|y'\n")
            << QString() << QStringLiteral("web-9") << true;
        // Memory has only total and used here, without the percentage. The sample still counts,
        // and just that value stays unset.
        QTest::newRow("two numbers of ram")
            << QByteArray("echo 'web-9|1 2 3|100.0 25.0|10.0 5.0 5.0 50|2h'\n") << QString()
            << QStringLiteral("web-9") << false;
        // The trap prints after the data line, so the sample must be found even when it is not the
        // last line of the output.
        QTest::newRow("output of an exit trap after the line")
            << QByteArray("trap 'echo Goodbye.' EXIT\n") + run << QString()
            << QSysInfo::machineHostName() << true;
        // The shell's printf turns \377 into the byte 0xFF, which never occurs in valid UTF-8. The
        // line has five fields, yet it must be reported as an empty response, not as a format
        // error.
        QTest::newRow("not UTF-8") << QByteArray("printf 'h|1|2|3|\\377\\n'\n")
                                   << QStringLiteral("Empty response") << QString() << false;
        // 10485760 bytes are 10 × 1024 × 1024. The echo ends the flood's line, so the data line
        // stands on its own, yet the row expects a format error: a sample behind that much output
        // is not accepted.
        QTest::newRow("a 10 MB flood before the line")
            << QByteArray("head -c 10485760 /dev/zero | tr '\\0' x\necho\n") + run << format
            << QString() << false;
        // When the command fails, its error stream becomes the raw error, so the user can see
        // which mount was at fault.
        QTest::newRow("failure of the remote command")
            << QByteArray("echo 'df: /mnt/nas: Stale file handle' >&2\nexit 1\n")
            << QStringLiteral("df: /mnt/nas: Stale file handle") << QString() << false;
    }
    void remoteOutputs()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, rawError);
        QFETCH(QString, hostname);
        QFETCH(bool, ramPercent);
        m_sshd->setRemoteScript(script);
        const ServerTestResult result = fetch(passwordServer(), options());
        if (!rawError.isEmpty()) {
            QVERIFY(!result.telemetry);
            // Output that cannot be read is named so; a failed remote command is not.
            const bool unreadable = rawError == QLatin1String("Unexpected output format") ||
                                    rawError == QLatin1String("Empty response");
            // Both unreadable texts map to unexpectedOutput. The stale file handle of the failed
            // command stays unknown, with its text passed on.
            QCOMPARE(result.errorKind,
                     unreadable ? SshErrorKind::unexpectedOutput : SshErrorKind::unknown);
            QCOMPARE(result.rawError, rawError);
            return;
        }
        QVERIFY2(result.telemetry, qPrintable(result.rawError.value_or(QString())));
        QCOMPARE(result.telemetry->hostname, hostname);
        QCOMPARE(result.telemetry->ram->percent.has_value(), ramPercent);
    }

    // Only the first 64 KiB of a flooding error stream are kept.
    void floodOnStandardError()
    {
        m_sshd->setRemoteScript("head -c 10485760 /dev/zero | tr '\\0' x >&2\nexit 1\n");
        const ServerTestResult result = fetch(passwordServer(), options());
        QCOMPARE(result.errorKind, SshErrorKind::unknown);
        // The flood is all "x", one byte and one character each, so the size is exactly 65536. The
        // rest still has to be read and dropped: a full pipe would stall ssh, and the run would
        // end as a time-out instead.
        QCOMPARE(result.rawError->size(), 64 * 1024);
    }

    // A remote command that never ends (df on a dead mount) while the connection stays alive.
    void hangingCommandIsEnded()
    {
        m_sshd->setRemoteScript(m_sshd->hangingScript());
        SshOptions opts = options();
        // ssh's own limits do not help here. ConnectTimeout covers only the connecting, and the
        // keep-alive gives up only after three unanswered probes, which a live server answers. The
        // collector's time limit is what ends this run.
        opts.timeLimit = 3s;
        const ServerTestResult result = fetch(passwordServer(), opts);
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, SshErrorKind::timeout);
    }

    void connectionTestMessages()
    {
        QNetworkAccessManager network;
        // The memory field gives 30.8 percent and the message shows "RAM 30%", so the value is cut
        // off, not rounded to 31.
        m_sshd->setRemoteScript(
            "echo 'web-1|0.1 0.2 0.3|2048.0 630.8 30.8|40.0 10.0 30.0 25|1h'\n");
        const auto english = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
            network, passwordServer(), AppLanguage::en, options()));
        QVERIFY(english.success);
        QCOMPARE(english.message, QStringLiteral("Connected to web-1 \u2022 RAM 30%"));
        QVERIFY(english.telemetry);
        const auto polish = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
            network, passwordServer(), AppLanguage::pl, options()));
        QCOMPARE(polish.message, L10n::text(L10nKey::connectedSummary, AppLanguage::pl) +
                                     QStringLiteral(" web-1 \u2022 RAM 30%"));

        // From here on each failure must arrive as the text for its kind in the language asked
        // for, not as ssh's raw output.
        const auto keyMissing = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
            network, keyServer(QStringLiteral("~/.ssh/none")), AppLanguage::en, options()));
        QVERIFY(!keyMissing.success && !keyMissing.telemetry);
        QCOMPARE(keyMissing.message, L10n::text(L10nKey::sshErrKeyMissing, AppLanguage::en));

        VpsServerConfig noHost = passwordServer();
        // An empty host counts as a name that cannot be resolved, so the user sees the DNS
        // message.
        noHost.host.clear();
        const auto dns = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
            network, noHost, AppLanguage::en, options()));
        QCOMPARE(dns.message, L10n::text(L10nKey::sshErrDns, AppLanguage::en));

        VpsServerConfig wrong = passwordServer();
        wrong.password = QStringLiteral("nope");
        const auto denied = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
            network, wrong, AppLanguage::pl, options()));
        QCOMPARE(denied.message, L10n::text(L10nKey::sshErrAuth, AppLanguage::pl));

        // The plain poll gives only the sample, without message or error kind, and reads the same
        // remote script as the connection test above.
        const auto polled = QCoro::waitFor(
            SystemTelemetry::shared().fetchVpsTelemetry(network, passwordServer(), options()));
        QVERIFY(polled && polled->hostname == QStringLiteral("web-1"));

        // The login worked: output that cannot be read is not called a failed connection.
        m_sshd->setRemoteScript("head -c 10485760 /dev/zero | tr '\\0' x\necho\n");
        const auto flood = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
            network, passwordServer(), AppLanguage::pl, options()));
        QVERIFY(!flood.success);
        QCOMPARE(flood.message, L10n::text(L10nKey::sshErrOutput, AppLanguage::pl));
    }

    // The app's way out: every ssh still running ends, and its askpass script goes with it.
    void endAllEndsRunningSsh()
    {
        m_sshd->setRemoteScript(m_sshd->hangingScript(120));
        // The whole environment entry as ssh receives it, which lets processesWith find the
        // process that holds the password.
        const QByteArray secret =
            QByteArray(SshCollector::askpassSecretVariable) + '=' + m_sshd->password().toUtf8();
        // The task is kept, not awaited: the fetch runs on while the waiting below turns the event
        // loop.
        QCoro::Task<ServerTestResult> fetching =
            SystemTelemetry::shared().fetchSshTelemetryWithDiagnostics(passwordServer(), options());
        // Waiting until the remote session hangs makes sure the login is over and ssh is truly
        // busy; ending it earlier would test a different state.
        QTRY_VERIFY_WITH_TIMEOUT(m_sshd->sessionHangs(), 30000);
        // One run, one script and one process must be there first, or the zeros checked after
        // endAll would prove nothing.
        QCOMPARE(SshCollector::runningCount(), 1);
        QCOMPARE(leftoverScripts(m_scripts->path()).size(), 1);
        QCOMPARE(processesWith(secret), 1);

        QElapsedTimer clock;
        clock.start();
        // The event loop does not turn between this call and the checks after it, so endAll itself
        // has to wait for the process to be gone and remove the script before it returns.
        SshCollector::endAll();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(processesWith(secret), 0);
        QVERIFY(leftoverScripts(m_scripts->path()).isEmpty());

        // The fetch, resumed later, ends as a failure and forgets its run.
        const ServerTestResult result = QCoro::waitFor(std::move(fetching));
        QVERIFY(!result.telemetry);
        QCOMPARE(SshCollector::runningCount(), 0);
        m_sshd->endHangingSessions();
    }

    // Runs last: the server's identity changes between two runs.
    void changedHostKey()
    {
        const QString key =
            homeKey(QStringLiteral("id_test"), QFile::ReadOwner | QFile::WriteOwner);
        // The first login stores the server's key, since accept-new takes the key of an unknown
        // host. It refuses a key that differs from the stored one, so the second login fails. The
        // old key stays on record afterwards, which would make later logins to this server fail as
        // well.
        QVERIFY(fetch(keyServer(key), options()).telemetry);
        QVERIFY(m_sshd->restartWithNewHostKey());
        const ServerTestResult result = fetch(keyServer(key), options());
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, SshErrorKind::hostKeyChanged);
        QVERIFY(result.rawError->contains(QLatin1String("Host key verification failed")));
    }
};

// Sets up a QCoreApplication, which gives the event loop that the awaited fetches need, but no
// display. The moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestSshCollector)
#include "tst_sshcollector.moc"
