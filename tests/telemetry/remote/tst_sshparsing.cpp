/*
 * Checks how text from ssh becomes results: error output is classified into an SshErrorKind, each
 * kind is turned into a message, and the one-line answer of the remote command is parsed into
 * telemetry. Most tests come in pairs, where the _data slot fills a table and Qt Test runs the
 * slot of the same base name once per row. The tests share no state, so each can run alone and in
 * any order. The last one closes the loop by running the real command in a local shell and feeding
 * its output to the parser.
 */
#include "SshErrorKind.h"
#include "SshOutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <cmath>

using Numbers = QList<double>;

namespace {

// Returns an empty array when the file cannot be opened, so a caller has to check for emptiness
// before it trusts the content.
QByteArray stderrFixture(const QString& name)
{
    // FIXTURE_DIR must be a string literal macro from the build, because it is joined to the text
    // after it at compile time.
    QFile file(QStringLiteral(FIXTURE_DIR "/ssh-stderr/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each row must stream its values in the order and with the exact types of the addColumn calls,
// and QFETCH finds a column by its name. The compiler sees none of this, so a mismatch shows up
// only when the test runs.
class TestSshParsing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows that hold two known phrases fix which one wins. Reordering the checks in the classifier
    // can break those rows while the single-phrase rows still pass.
    void classify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SshErrorKind>("kind");
        using K = SshErrorKind;
        QTest::newRow("empty") << QString() << K::unknown;
        // The capital D here and the small one in "bad permissions then denied" must both match,
        // so letter case cannot matter for this phrase.
        QTest::newRow("capital P")
            << QStringLiteral("Permission Denied (publickey).") << K::authFailed;
        QTest::newRow("authentication failed")
            << QStringLiteral("Authentication failed.") << K::authFailed;
        QTest::newRow("too many failures")
            << QStringLiteral("Received disconnect: Too many authentication failures")
            << K::authFailed;
        // Both "bad permissions" and "Permission denied" occur. The denial wins and gives
        // authFailed, while the first line alone gives keyPermissions in a later row.
        QTest::newRow("bad permissions then denied")
            << QStringLiteral(
                   "Load key \"k\": bad permissions\nu@h: Permission denied (publickey).")
            << K::authFailed;
        QTest::newRow("timed out wins over refused")
            << QStringLiteral("connect: Connection timed out\nconnect: Connection refused")
            << K::timeout;
        QTest::newRow("operation timed out") << QStringLiteral("Operation timed out") << K::timeout;
        QTest::newRow("only timed out") << QStringLiteral("Timed out while waiting") << K::timeout;
        // A missing route and an unreachable network share a kind with a refused port, so the user
        // gets the same message for all three.
        QTest::newRow("no route") << QStringLiteral("connect: No route to host")
                                  << K::connectionRefused;
        QTest::newRow("unreachable")
            << QStringLiteral("Network is unreachable") << K::connectionRefused;
        QTest::newRow("could not resolve")
            << QStringLiteral("ssh: Could not resolve hostname x: Temporary failure in name "
                              "resolution")
            << K::dnsFailed;
        QTest::newRow("nodename") << QStringLiteral("nodename nor servname provided")
                                  << K::dnsFailed;
        QTest::newRow("host key verification")
            << QStringLiteral("Host key verification failed.") << K::hostKeyChanged;
        QTest::newRow("identification changed")
            << QStringLiteral("WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!")
            << K::hostKeyChanged;
        QTest::newRow("unprotected key")
            << QStringLiteral("WARNING: UNPROTECTED PRIVATE KEY FILE!") << K::keyPermissions;
        QTest::newRow("bad permissions alone")
            << QStringLiteral("Load key \"k\": bad permissions") << K::keyPermissions;
        // The path is not a key at all: the phrase alone decides, whichever file it speaks of.
        QTest::newRow("any missing file")
            << QStringLiteral("/etc/motd: No such file or directory") << K::keyMissing;
        // A key that exists but cannot be read as one counts as keyMissing too, so both cases lead
        // to the advice to select a valid key file.
        QTest::newRow("invalid format")
            << QStringLiteral("Load key \"k\": invalid format") << K::keyMissing;
        // A closed connection gives no cause, so it stays unknown and ends up with the generic
        // message.
        QTest::newRow("closed by remote")
            << QStringLiteral("Connection closed by 203.0.113.10 port 22") << K::unknown;
    }
    void classify()
    {
        QFETCH(QString, text);
        QFETCH(SshErrorKind, kind);
        QCOMPARE(SshErrors::classifySshStderr(text), kind);
    }

    // What OpenSSH really printed, captured with the collector's options.
    void classifyCapturedStderr_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<SshErrorKind>("kind");
        using K = SshErrorKind;
        QTest::newRow("wrong password") << QStringLiteral("auth-failed.txt") << K::authFailed;
        QTest::newRow("no banner in time") << QStringLiteral("banner-timeout.txt") << K::timeout;
        QTest::newRow("closed port")
            << QStringLiteral("connection-refused.txt") << K::connectionRefused;
        QTest::newRow("unknown name") << QStringLiteral("name-not-known.txt") << K::dnsFailed;
        QTest::newRow("changed host key")
            << QStringLiteral("host-key-changed.txt") << K::hostKeyChanged;
        // ssh skips the key and then fails the login: the denial comes first in the list.
        QTest::newRow("world-readable key")
            << QStringLiteral("bad-permissions.txt") << K::authFailed;
        // The expected kind is authFailed, although a lone "No such file or directory" gives
        // keyMissing in classify_data.
        QTest::newRow("missing key file") << QStringLiteral("missing-key.txt") << K::authFailed;
        QTest::newRow("corrupt key file") << QStringLiteral("corrupt-key.txt") << K::authFailed;
    }
    void classifyCapturedStderr()
    {
        QFETCH(QString, file);
        QFETCH(SshErrorKind, kind);
        const QByteArray text = stderrFixture(file);
        // Without this check a lost fixture would be classified as empty text, which is unknown,
        // and the failure would look like a wrong kind. The message names the file instead.
        QVERIFY2(!text.isEmpty(), qPrintable(file));
        QCOMPARE(SshErrors::classifySshStderr(QString::fromUtf8(text).trimmed()), kind);
    }

    void kindTexts_data()
    {
        // The column holds an optional, so rows wrap the kind in std::optional: a bare
        // SshErrorKind would be a different type from the column's.
        QTest::addColumn<std::optional<SshErrorKind>>("kind");
        QTest::addColumn<QString>("english");
        using K = SshErrorKind;
        QTest::newRow("auth") << std::optional(K::authFailed)
                              << QStringLiteral("Wrong password or username. Check if your server "
                                                "uses 'root' or 'ubuntu', or verify your SSH key.");
        QTest::newRow("timeout") << std::optional(K::timeout)
                                 << QStringLiteral("Server did not respond (timeout). Check the IP "
                                                   "address, port, or firewall rules.");
        QTest::newRow("refused") << std::optional(K::connectionRefused)
                                 << QStringLiteral("Connection refused. Verify the SSH port "
                                                   "(default 22) and make sure the server is "
                                                   "running.");
        QTest::newRow("dns") << std::optional(K::dnsFailed)
                             << QStringLiteral("Address not found. Check for typos in the IP "
                                               "address or domain name.");
        QTest::newRow("host key") << std::optional(K::hostKeyChanged)
                                  << QStringLiteral("Server identity changed (e.g. after OS "
                                                    "reinstall). Remove old entry from "
                                                    "~/.ssh/known_hosts.");
        QTest::newRow("key permissions") << std::optional(K::keyPermissions)
                                         << QStringLiteral("SSH key file permissions are too "
                                                           "open. Run: chmod 600 on your key "
                                                           "file.");
        QTest::newRow("key missing") << std::optional(K::keyMissing)
                                     << QStringLiteral("SSH key file not found. Select a valid "
                                                       "key file or switch to Password.");
        // Shared by two rows: a failure classified as unknown and a result without any kind must
        // read the same to the user.
        const QString generic =
            QStringLiteral("Could not connect via SSH. Verify the address, port, and credentials.");
        QTest::newRow("unknown") << std::optional(K::unknown) << generic;
        QTest::newRow("no kind") << std::optional<SshErrorKind>() << generic;
    }
    void kindTexts()
    {
        QFETCH(std::optional<SshErrorKind>, kind);
        QFETCH(QString, english);
        QCOMPARE(L10n::text(SshErrors::textKey(kind), AppLanguage::en), english);
        // The Polish wording is not fixed here. It only has to differ from the English, which
        // catches a text that was left untranslated.
        QVERIFY(L10n::text(SshErrors::textKey(kind), AppLanguage::pl) != english);
    }

    void remoteCommandIsOneLine()
    {
        const QString& command = SshOutput::remoteCommand();
        // Pins the exact length, so an edit that adds or drops characters fails here until the
        // number is updated on purpose.
        QCOMPARE(command.size(), 500);
        QVERIFY(!command.contains(u'\n'));
        // The order of these five variables is the order in which parse reads the fields: host
        // name, load, memory, disk, uptime. Changing one side alone would put values in the wrong
        // place.
        QVERIFY(command.endsWith(QLatin1String("echo \"$HOST|$LOAD|$RAM|$DISK|$UP\"")));
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<Numbers>("load");
        QTest::addColumn<Numbers>("ram");  // total, used, and percent when present
        QTest::addColumn<Numbers>("disk"); // total, used, free and percent when present
        QTest::addColumn<QString>("uptime");

        QTest::newRow("typical") << QByteArray("web-1|0.15 0.10 0.05|1987.6 612.3 30.8|"
                                               "24.5 6.1 17.3 27|3d 4h\n")
                                 << QStringLiteral("web-1") << Numbers{0.15, 0.10, 0.05}
                                 << Numbers{1987.6, 612.3, 30.8} << Numbers{24.5, 6.1, 17.3, 27}
                                 << QStringLiteral("3d 4h");
        // "web|x|y|z" has bars but only four fields, so it is passed over. The next line has five
        // and is used, and "bye" after it changes nothing.
        QTest::newRow("banner lines first, trap output after")
            << QByteArray("Welcome!\nweb|x|y|z\nweb-1|1 2 3|10 5 50|4 2 2 50|5h\nbye\n")
            << QStringLiteral("web-1") << Numbers{1, 2, 3} << Numbers{10, 5, 50}
            << Numbers{4, 2, 2, 50} << QStringLiteral("5h");
        // Fields after the fifth are ignored, so the uptime is "6h". Memory and disk have two
        // numbers each, which leaves their percentages and the free space unset.
        QTest::newRow("more than five fields")
            << QByteArray("h|1|2 3|4 5|6h|extra|more") << QStringLiteral("h") << Numbers{1}
            << Numbers{2, 3} << Numbers{4, 5} << QStringLiteral("6h");
        QTest::newRow("two numbers of ram, three of disk, empty load")
            << QByteArray("h||100.0 50.0|9 3 6|0h") << QStringLiteral("h") << Numbers{}
            << Numbers{100, 50} << Numbers{9, 3, 6} << QStringLiteral("0h");
        // A piece that is not a number leaves no gap. In "n/a 5.5 2.2 1.1" the total becomes 5.5,
        // the used amount 2.2 and the percentage 1.1. Signs and exponents are accepted, so "1e1
        // -2" gives 10 and -2.
        QTest::newRow("bad pieces dropped, later numbers move forward")
            << QByteArray("h|0.1  abc 0.3|n/a 5.5 2.2 1.1|1e1 -2 +3 nope 4|1d 0h")
            << QStringLiteral("h") << Numbers{0.1, 0.3} << Numbers{5.5, 2.2, 1.1}
            << Numbers{10, -2, 3, 4} << QStringLiteral("1d 0h");
        // Only a blank separates numbers. "1\t2 3" splits into "1\t2", which is no number and is
        // dropped, and "3", so the load is just {3}.
        QTest::newRow("tabs are not blanks")
            << QByteArray("h|1\t2 3|4|5|6h") << QStringLiteral("h") << Numbers{3} << Numbers{4}
            << Numbers{5} << QStringLiteral("6h");
        // Four bars make five empty fields, which is still a valid answer: empty texts, an empty
        // load and totals of 0, not an error.
        QTest::newRow("empty fields keep their place")
            << QByteArray("||||") << QString() << Numbers{} << Numbers{} << Numbers{} << QString();
        QTest::newRow("carriage returns and outer blanks")
            << QByteArray("  web-1|1 2 3|8 4 50|2 1 1 50|1h \r\n") << QStringLiteral("web-1")
            << Numbers{1, 2, 3} << Numbers{8, 4, 50} << Numbers{2, 1, 1, 50}
            << QStringLiteral("1h");
    }
    void parse()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, hostname);
        QFETCH(Numbers, load);
        QFETCH(Numbers, ram);
        QFETCH(Numbers, disk);
        QFETCH(QString, uptime);

        const ServerTestResult result = SshOutput::parse(output, 1700000000.25);
        // Success and failure exclude each other: with telemetry set, neither error field may be.
        QVERIFY(!result.errorKind && !result.rawError);
        QVERIFY(result.telemetry);
        const VpsTelemetry& t = *result.telemetry;
        QCOMPARE(t.status, QStringLiteral("online"));
        QCOMPARE(t.hostname, hostname);
        QCOMPARE(t.load, load);
        QVERIFY(t.ram);
        // value() gives 0 for an index past the end, which matches what parse must store when a
        // number is missing. With memory "4" the total is 4 and the used amount 0.
        QCOMPARE(t.ram->total_mb, ram.value(0));
        QCOMPARE(t.ram->used_mb, ram.value(1));
        // Unlike the total and used amounts, a missing percentage stays unset instead of becoming
        // 0, so it cannot be mistaken for a real reading.
        QCOMPARE(t.ram->percent, ram.size() >= 3 ? std::optional(ram[2]) : std::nullopt);
        QVERIFY(t.disk);
        QCOMPARE(t.disk->total_gb, disk.value(0));
        QCOMPARE(t.disk->used_gb, disk.value(1));
        QCOMPARE(t.disk->free_gb, disk.size() >= 3 ? std::optional(disk[2]) : std::nullopt);
        QCOMPARE(t.disk->percent, disk.size() >= 4 ? std::optional(disk[3]) : std::nullopt);
        QCOMPARE(t.uptime, uptime);
        // The time comes from the caller's second argument, not from the server's output.
        QCOMPARE(t.timestamp, QStringLiteral("1700000000.25"));
    }

    void parseFailures_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("rawError");
        const QString format = QStringLiteral("Unexpected output format");
        QTest::newRow("nothing") << QByteArray() << format;
        QTest::newRow("blanks only") << QByteArray(" \n\t\n") << format;
        QTest::newRow("four fields") << QByteArray("a|b|c|d\n") << format;
        // Each line has only three fields. Lines are never joined, so the five fields spread over
        // both do not count.
        QTest::newRow("fields spread over lines") << QByteArray("a|b|c\n|d|e\n") << format;
        QTest::newRow("garbage") << QByteArray("Welcome!\nhello world\n") << format;
        // The line has five fields, but its bytes are not valid UTF-8. That is reported with a
        // different text from a wrong layout, though the kind is the same.
        QTest::newRow("not UTF-8")
            << QByteArray("h|1|2|3|\xff\xfe\n") << QStringLiteral("Empty response");
        // The byte 0xC5 opens a two-byte sequence whose second byte never comes, as when output is
        // cut in the middle of a character.
        QTest::newRow("cut UTF-8 sequence")
            << QByteArray("h|1|2|3|4 \xc5") << QStringLiteral("Empty response");
    }
    void parseFailures()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, rawError);
        const ServerTestResult result = SshOutput::parse(output, 1.0);
        QVERIFY(!result.telemetry);
        QCOMPARE(result.errorKind, SshErrorKind::unexpectedOutput);
        QCOMPARE(result.rawError, rawError);
    }

    void timestamp_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // A whole number keeps one decimal, so the text always shows a fraction.
        QTest::newRow("whole second") << 1700000000.0 << QStringLiteral("1700000000.0");
        QTest::newRow("quarter") << 1700000000.25 << QStringLiteral("1700000000.25");
        QTest::newRow("microseconds") << 1765800000.123456 << QStringLiteral("1765800000.123456");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        // 0.1 has no exact binary form. Printing it with 17 significant digits would give
        // 0.10000000000000001, so the shortest text that reads back is expected.
        QTest::newRow("tenth") << 0.1 << QStringLiteral("0.1");
    }
    void timestamp()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(SshOutput::formatTimestamp(seconds), text);
        QCOMPARE(text.toDouble(), seconds); // reads back as the same value
    }

    // The command runs in this machine's own sh and gives a line that reads back in full.
    void remoteCommandRunsLocally()
    {
        QProcess shell;
        // The whole command is passed as a single argument after -c, so sh parses its quotes and
        // variables itself and no extra quoting is needed here.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), SshOutput::remoteCommand()});
        QVERIFY(shell.waitForFinished(30'000));
        QCOMPARE(shell.exitCode(), 0);
        const ServerTestResult result = SshOutput::parse(shell.readAllStandardOutput(), 1.0);
        QVERIFY(result.telemetry);
        const VpsTelemetry& t = *result.telemetry;
        QCOMPARE(t.hostname, QSysInfo::machineHostName());
        QCOMPARE(t.load->size(), 3);
        // A total above 0 proves that a number was really read, because parse stores 0 when the
        // field is empty.
        QVERIFY(t.ram->total_mb > 0 && t.ram->percent);
        QVERIFY(t.disk->total_gb > 0 && t.disk->free_gb && t.disk->percent);
        QVERIFY(t.uptime->endsWith(u'h'));
    }
};

// Sets up a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSshParsing)
#include "tst_sshparsing.moc"
