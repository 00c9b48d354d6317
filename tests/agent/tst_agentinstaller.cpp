// tools/install_agent.sh run into a temporary root (--prefix, --no-systemd) against a loopback
// HTTP server that publishes the built agent and its checksum.
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs the installer script as a child process and then inspects what it left on disk: contents,
// permission bits and the exact list of files. A loopback server in the same thread publishes the
// agent and its checksum, so the scripts run while the event loop keeps turning. init() empties
// the root and publishes a good pair before a test, and tests that need a bad or newer download
// replace those routes afterwards. The exit code of a run starts at -1, so a script that could not
// be started or did not end in time does not look like a success.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the tests.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The line format of sha256sum: 64 lower-case hex digits, two blanks, the file name and a newline.
QByteArray sha256Line(const QByteArray& content, const QByteArray& name)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + name +
           "\n";
}

// Every file (not directory) under root, relative to it.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden and System are needed to see dot files and special files, which a plain listing would
    // pass over, so leftovers of that kind count too.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order; sorting lets the tests compare against a fixed list, which
    // must be written in sorted order as well.
    files.sort();
    return files;
}

// Rebuilds the octal mode from Qt's flags so that tests can compare with the numbers chmod takes:
// ReadOwner and WriteOwner give 0400 | 0200 = 0600. The table covers the nine rwx bits, so setuid,
// setgid and sticky bits do not show in the result.
int mode(const QString& path)
{
    const QFile::Permissions p = QFile::permissions(path);
    int bits = 0;
    const std::pair<QFile::Permission, int> table[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 0040}, {QFile::WriteGroup, 0020}, {QFile::ExeGroup, 0010},
        {QFile::ReadOther, 0004}, {QFile::WriteOther, 0002}, {QFile::ExeOther, 0001}};
    for (const auto& [permission, bit] : table) {
        if (p & permission)
            bits |= bit;
    }
    return bits;
}

} // namespace

class TestAgentInstaller : public QObject {
    Q_OBJECT

    QString m_agentName;
    // The built agent's bytes, read once in initTestCase() and used both as the published download
    // and as the reference for the installed file.
    QByteArray m_agent;
    TestHttpServer m_server;
    QTemporaryDir m_work;

    QString root() const { return m_work.filePath(u"root"_s); }
    // Kept beside the root, not in it, so that temporary files do not mix with the installed ones
    // and cleanup() can check them on their own.
    QString scratch() const { return m_work.filePath(u"tmp"_s); }
    QString agentPath() const { return root() + u"/usr/local/bin/zentrova-agent"_s; }
    QString tokenPath() const { return root() + u"/etc/zentrova-agent/token"_s; }
    QString unitPath() const { return root() + u"/etc/systemd/system/zentrova-agent.service"_s; }

    // Tests call this again for a name that init() has already published and count on the later
    // reply being the one served.
    void serve(const QByteArray& name, int status, const QByteArray& body)
    {
        TestHttpServer::Reply reply;
        reply.status = status;
        reply.body = body;
        m_server.route("/agent/" + name, reply);
    }

    void publish(const QByteArray& agent, const QByteArray& checksum)
    {
        serve(m_agentName.toUtf8(), 200, agent);
        serve(m_agentName.toUtf8() + ".sha256", 200, checksum);
    }

    // Runs a shell script while the event loop keeps the test server answering.
    Run runScript(const QString& script, QStringList arguments)
    {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A value from the developer's or build machine's environment could otherwise change where
        // the installer downloads from.
        environment.remove(u"ZENTROVA_AGENT_BASE_URL"_s);
        // Sends the script's temporary files to the directory that cleanup() expects to find
        // empty.
        environment.insert(u"TMPDIR"_s, scratch());
        shell.setProcessEnvironment(environment);
        arguments.prepend(script);
        // The script is an argument to sh, so it needs no execute bit; the printed installer is
        // written to disk without one.
        shell.start(u"sh"_s, arguments);
        // The empty result carries exit code -1, which tests of a refusal would accept as
        // non-zero. They also look for a message in err, which is empty here, so they still fail.
        if (!shell.waitForStarted(30000))
            return {};
        // Not waitForFinished(): the test server answers from this thread's event loop.
        QDeadlineTimer deadline(120000);
        while (shell.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        // After 120 seconds the child is killed and waited for, so that no running process is left
        // behind when shell goes out of scope.
        if (shell.state() != QProcess::NotRunning) {
            shell.kill();
            shell.waitForFinished();
            return {};
        }
        // An exit code means something only after a normal exit; a crashed shell is reported as
        // -1.
        return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
                shell.readAllStandardOutput(), shell.readAllStandardError()};
    }

    Run install(const QStringList& more = {})
    {
        // INSTALLER must be a quoted string macro: the neighbouring literals join with it into one
        // UTF-16 literal, to which the _s suffix applies. The extra arguments go last, after the
        // fixed ones.
        return runScript(u"" INSTALLER ""_s,
                         QStringList{u"--prefix"_s, root(), u"--no-systemd"_s, u"--base-url"_s,
                                     m_server.url().toString() + u"/agent"_s} +
                             more);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The wildcard also matches the checksum file. The expression allows no dot, so a name
        // ending in x86_64 stays and the same name with .sha256 after it is dropped.
        const QStringList built =
            QDir(u"" AGENT_DIST_DIR ""_s)
                .entryList({u"zentrova-agent-linux-*"_s}, QDir::Files)
                .filter(QRegularExpression(u"^zentrova-agent-linux-[a-z0-9_]+$"_s));
        // With two builds in the directory it would be unclear which one is tested, and first()
        // below needs at least one.
        QCOMPARE(built.size(), 1);
        m_agentName = built.first();
        m_agent = readFile(u"" AGENT_DIST_DIR "/"_s + m_agentName);
        // The literal is split because E is a hex digit: written in one piece, \x7fE would be read
        // as a single escape.
        QVERIFY(m_agent.startsWith("\x7f"
                                   "ELF"));
        QCOMPARE(readFile(u"" AGENT_DIST_DIR "/"_s + m_agentName + u".sha256"_s),
                 sha256Line(m_agent, m_agentName.toUtf8()));
    }

    // QtTest calls this before every test function and every data row, so each starts with an
    // empty root, an empty scratch directory and a matching pair on the server, whatever routes
    // the previous one changed.
    void init()
    {
        QDir(root()).removeRecursively();
        QDir(scratch()).removeRecursively();
        QVERIFY(QDir().mkpath(root()));
        QVERIFY(QDir().mkpath(scratch()));
        publish(m_agent, sha256Line(m_agent, m_agentName.toUtf8()));
    }

    void cleanup()
    {
        // Whatever happened, the installer's own temporary files are gone.
        QCOMPARE(QDir(scratch()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void installsIntoARoot()
    {
        const Run run = install();
        QVERIFY2(run.exitCode == 0, run.err.constData());

        QCOMPARE(readFile(agentPath()), m_agent);
        QCOMPARE(mode(agentPath()), 0755);
        // 64 hex digits are 32 bytes. The file ends in a newline, which is why the token is
        // trimmed wherever it is compared or sent below.
        const QByteArray token = readFile(tokenPath());
        QVERIFY(
            QRegularExpression(u"^[0-9a-f]{64}\n$"_s).match(QString::fromLatin1(token)).hasMatch());
        QCOMPARE(mode(tokenPath()), 0600);
        QCOMPARE(mode(root() + u"/etc/zentrova-agent"_s), 0700);
        QCOMPARE(mode(unitPath()), 0644);
        // Comparing the full list also catches files that should not be there, which checking the
        // three paths one by one would miss.
        QCOMPARE(filesUnder(root()),
                 (QStringList{u"etc/systemd/system/zentrova-agent.service"_s,
                              u"etc/zentrova-agent/token"_s, u"usr/local/bin/zentrova-agent"_s}));

        // Whole lines are compared, not substrings. "CapabilityBoundingSet=" has to stand there
        // with nothing after it, while a substring search would also accept a line that lists
        // capabilities. ExecStart names the path without the temporary root, because the unit is
        // meant for the final system.
        const QByteArrayList unit = readFile(unitPath()).split('\n');
        for (const QByteArray& line :
             {QByteArray("ExecStart=/usr/local/bin/zentrova-agent --address 0.0.0.0 --port 9123"),
              QByteArray("LoadCredential=token:/etc/zentrova-agent/token"),
              QByteArray("DynamicUser=yes"), QByteArray("ProtectSystem=strict"),
              QByteArray("ProtectHome=yes"), QByteArray("NoNewPrivileges=yes"),
              QByteArray("PrivateTmp=yes"), QByteArray("CapabilityBoundingSet="),
              QByteArray("RestrictAddressFamilies=AF_INET AF_INET6"),
              QByteArray("WantedBy=multi-user.target")})
            QVERIFY2(unit.contains(line), line.constData());

        // What the user pastes into the form.
        QVERIFY(run.out.contains(QByteArray("  Token: " + token.trimmed() + "\n")));
        QVERIFY(run.out.contains(":9123/stats\n"));

        // The installed agent starts with the installed token and answers it.
        QProcess agent;
        // Port 0 lets the system pick a free port, so the test does not collide with a service on
        // 9123. The port picked is read from the first line the agent prints.
        agent.start(agentPath(), {u"--address"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s,
                                  u"--token-file"_s, tokenPath()});
        QTRY_VERIFY_WITH_TIMEOUT(agent.canReadLine(), 30000);
        const QString listening = QString::fromUtf8(agent.readLine());
        const auto port =
            QRegularExpression(u"127\\.0\\.0\\.1:(\\d+)"_s).match(listening).captured(1).toUShort();
        // Without a match the captured text is empty and toUShort() gives 0, so one check covers
        // both a changed message and a bad number.
        QVERIFY(port != 0);
        QTcpSocket client;
        client.connectToHost(u"127.0.0.1"_s, port);
        // The socket buffers the request until the connection is up, so there is no need to wait
        // for it first.
        client.write("GET /stats HTTP/1.1\r\nX-API-Key: " + token.trimmed() + "\r\n\r\n");
        // Waits for the agent to close the connection, after which the whole reply is in the
        // buffer. A failed connection ends in the same state but leaves nothing to read, and the
        // next check fails.
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, 30000);
        QVERIFY(client.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
        agent.terminate();
        QVERIFY(agent.waitForFinished(30000));
    }

    void unitPassesSystemdsOwnCheck()
    {
        const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QCOMPARE(install().exitCode, 0);
        // systemd checks that the program exists: point the copy at the one in the root.
        const QString copy = m_work.filePath(u"zentrova-agent.service"_s);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray inRoot = "ExecStart=" + root().toUtf8() + "/usr/local/bin/";
        // Only the start of the path changes: with the root at /tmp/w/root the line begins
        // ExecStart=/tmp/w/root/usr/local/bin/ and the program name and options stay as installed.
        file.write(readFile(unitPath()).replace("ExecStart=/usr/local/bin/", inRoot));
        file.close();
        QProcess verify;
        verify.start(analyze, {u"verify"_s, copy});
        QVERIFY(verify.waitForFinished(60000));
        const QByteArray complaints = verify.readAllStandardError();
        QVERIFY2(verify.exitCode() == 0, complaints.constData());
        // Unknown or misspelt settings are only warned about, and would weaken the sandbox.
        QVERIFY2(complaints.isEmpty(), complaints.constData());
    }

    // systemd's own exposure score of the unit, offline (no systemd running needed): 1.5 at
    // most, the sandbox of a service that only reads /proc and listens on one port.
    void unitExposureScore()
    {
        const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QCOMPARE(install().exitCode, 0);
        // The copy keeps the unit's name, because the report line matched below contains it.
        const QString copy = m_work.filePath(u"zentrova-agent.service"_s);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray inRoot = "ExecStart=" + root().toUtf8() + "/usr/local/bin/";
        file.write(readFile(unitPath()).replace("ExecStart=/usr/local/bin/", inRoot));
        file.close();
        QProcess security;
        security.start(analyze, {u"security"_s, u"--offline=true"_s, u"--no-pager"_s, copy});
        QVERIFY(security.waitForFinished(60000));
        const QString report = QString::fromUtf8(security.readAllStandardOutput());
        const QRegularExpressionMatch score =
            QRegularExpression(u"Overall exposure level for zentrova-agent\\.service: ([0-9.]+)"_s)
                .match(report);
        // Checked before the number is read: an empty capture would convert to 0 and pass the
        // limit.
        QVERIFY2(score.hasMatch(),
                 qPrintable(report + QString::fromUtf8(security.readAllStandardError())));
        QVERIFY2(score.captured(1).toDouble() <= 1.5, qPrintable(report));
    }

    void rerunUpgradesAndKeepsTheToken()
    {
        QCOMPARE(install().exitCode, 0);
        const QByteArray token = readFile(tokenPath());

        // A newer build published under the same name.
        const QByteArray newer = m_agent + QByteArray("\0newer build", 12);
        publish(newer, sha256Line(newer, m_agentName.toUtf8()));
        // The other port shows that the unit is written anew on an upgrade while the token file is
        // left alone.
        const Run again = install({u"--port"_s, u"9200"_s});
        QVERIFY2(again.exitCode == 0, again.err.constData());
        QCOMPARE(readFile(agentPath()), newer);
        QCOMPARE(readFile(tokenPath()), token);
        QCOMPARE(mode(tokenPath()), 0600);
        QVERIFY(again.out.contains("The existing token was kept."));
        QVERIFY(again.out.contains(QByteArray("  Token: " + token.trimmed() + "\n")));
        // The newline in the search text makes sure the number ends there; without it 92001 would
        // match as well.
        QVERIFY(readFile(unitPath()).contains("--port 9200\n"));
    }

    void refusesBadDownloads_data()
    {
        QTest::addColumn<int>("binaryStatus");
        QTest::addColumn<QByteArray>("checksum"); // empty: not published
        QTest::addColumn<QByteArray>("message");
        // A well-formed checksum of other content, so the rows that use it get past the format
        // check and fail in the comparison.
        const QByteArray ofAnother =
            QCryptographicHash::hash("another file", QCryptographicHash::Sha256).toHex();
        QTest::newRow("checksum of another file") << 200 << ofAnother + "  zentrova-agent\n"
                                                  << QByteArray("does not match");
        // A bare checksum with no file name, in capitals. It must be reported as a mismatch, not
        // as an invalid checksum, so the script has to accept both forms.
        QTest::newRow("checksum in capitals of another file")
            << 200 << ofAnother.toUpper() << QByteArray("does not match");
        QTest::newRow("checksum file that holds no checksum")
            << 200 << QByteArray("<html>moved</html>\n") << QByteArray("no valid SHA-256");
        // A lone newline, because a truly empty array stands for a checksum that is not published
        // and would be served as 404.
        QTest::newRow("empty checksum file")
            << 200 << QByteArray("\n") << QByteArray("no valid SHA-256");
        QTest::newRow("no checksum published") << 200 << QByteArray() << QByteArray(".sha256");
        // The checksum is invalid too, yet the message has to be about the download: the missing
        // binary is what gets reported.
        QTest::newRow("no binary published")
            << 404 << QByteArray("x") << QByteArray("cannot download");
    }
    void refusesBadDownloads()
    {
        QFETCH(int, binaryStatus);
        QFETCH(QByteArray, checksum);
        QFETCH(QByteArray, message);
        // Replaces the matching pair that init() published.
        serve(m_agentName.toUtf8(), binaryStatus, m_agent);
        serve(m_agentName.toUtf8() + ".sha256", checksum.isEmpty() ? 404 : 200, checksum);
        const Run run = install();
        QCOMPARE_NE(run.exitCode, 0);
        QVERIFY2(run.err.contains(message), run.err.constData());
        // Nothing at all was created in the root.
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void refusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        // The rows spell out all their arguments instead of using install(), which adds
        // --no-systemd and would hide this case.
        QTest::newRow("another root with systemd")
            << QStringList{u"--prefix"_s, root()} << QByteArray("add --no-systemd");
        // One above 65535, the highest port there is.
        QTest::newRow("port out of range")
            << QStringList{u"--prefix"_s, root(), u"--no-systemd"_s, u"--port"_s, u"65536"_s}
            << QByteArray("not a port number");
        QTest::newRow("privileged port")
            << QStringList{u"--prefix"_s, root(), u"--no-systemd"_s, u"--port"_s, u"443"_s}
            << QByteArray("from 1024 up");
        QTest::newRow("unknown option")
            << QStringList{u"--prefix"_s, root(), u"--no-systemd"_s, u"--yes"_s}
            << QByteArray("unknown option --yes");
    }
    void refusesBadOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run run = runScript(u"" INSTALLER ""_s, arguments);
        QCOMPARE_NE(run.exitCode, 0);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void uninstallRemovesEverything()
    {
        QCOMPARE(install().exitCode, 0);
        // Makes sure there is something to remove, so the empty list after the uninstall proves
        // that it worked.
        QVERIFY(!filesUnder(root()).isEmpty());
        const Run run = runScript(u"" INSTALLER ""_s,
                                  {u"--uninstall"_s, u"--prefix"_s, root(), u"--no-systemd"_s});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(filesUnder(root()), QStringList());
        // filesUnder() lists no directories, so an empty configuration directory left behind has
        // to be looked for separately.
        QVERIFY(!QFile::exists(root() + u"/etc/zentrova-agent"_s));
    }

    void appPrintsAnInstallerThatNeedsNoWebHost()
    {
        QProcess app;
        app.start(u"" ZENTROVA_BINARY ""_s, {u"--agent-installer"_s});
        // Blocking is fine here, unlike in runScript(): the app is only asked to print the script
        // and needs nothing from the test server.
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 0);
        const QString script = m_work.filePath(u"printed.sh"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(app.readAllStandardOutput());
        file.close();

        // The server lives as long as the test class and its list holds requests of earlier tests
        // too, so the number is compared before and after. The base URL is still passed, so a
        // download attempt would reach this server and be counted.
        const qsizetype requestsBefore = m_server.requests().size();
        const Run run =
            runScript(script, {u"--prefix"_s, root(), u"--no-systemd"_s, u"--base-url"_s,
                               m_server.url().toString() + u"/agent"_s});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(m_server.requests().size(), requestsBefore); // nothing was downloaded
        QCOMPARE(readFile(agentPath()), m_agent);
        QCOMPARE(mode(tokenPath()), 0600);
    }
};

QTEST_GUILESS_MAIN(TestAgentInstaller)
#include "tst_agentinstaller.moc"
