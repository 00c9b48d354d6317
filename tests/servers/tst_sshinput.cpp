/*
 * Checks what SshInputParser reads from pasted ssh text and which key files it lists for a home
 * folder. Qt Test calls a slot once for every row that its `_data` partner adds, so columns are
 * fetched by name and a renamed column must change in both. Tables hold plain values, and the
 * slots turn the markers for absence ("-", 0 or an empty URL) into std::nullopt before comparing.
 * The key tests build a throwaway home folder and pass its path, so their expected lists depend on
 * nothing but the entries created there.
 */
#include "SshInputParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates HOME/.ssh holding the given files (empty) and folders (names ending in "/").
bool makeSshFolder(const QString& home, const QStringList& entries)
{
    QDir dir(home);
    // After cd() the paths below resolve inside .ssh; without it the entries would land in the
    // home folder itself.
    if (!dir.mkpath(QStringLiteral(".ssh")) || !dir.cd(QStringLiteral(".ssh")))
        return false;
    for (const QString& entry : entries) {
        if (entry.endsWith(u'/')) {
            // "id_old/" makes the folder "id_old". mkdir() fails on a folder that exists, so
            // naming one twice returns false.
            if (!dir.mkdir(entry.chopped(1)))
                return false;
        } else {
            QFile file(dir.filePath(entry));
            // Opening for writing is what creates the file; it is closed, still empty, when `file`
            // leaves scope.
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

} // namespace

class TestSshInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user"); // "-": absent
        QTest::addColumn<int>("port");     // 0: absent
        QTest::addColumn<QString>("keyPath");
        // True in just those rows whose input starts with ssh (as a word or a scheme) or yields a
        // user, port or key path; a lone host gives false.
        QTest::addColumn<bool>("smart");

        // The input doubles as the row's name, so a failure shows the text that caused it. Values
        // must be streamed in the order and with the types of the columns above.
        auto row = [&](const char* input, const char* host, const char* user, int port,
                       const char* key, bool smart) {
            QTest::newRow(input) << QString::fromUtf8(input) << QString::fromUtf8(host)
                                 << QString::fromUtf8(user) << port << QString::fromUtf8(key)
                                 << smart;
        };
        // The examples users paste.
        row("203.0.113.10", "203.0.113.10", "-", 0, "-", false);
        row("ssh root@203.0.113.10", "203.0.113.10", "root", 0, "-", true);
        row("SSH -p 2222 -i ~/.ssh/id_ed25519 ubuntu@203.0.113.10", "203.0.113.10", "ubuntu", 2222,
            "~/.ssh/id_ed25519", true);
        row("ssh -p2222 root@203.0.113.10", "203.0.113.10", "root", 2222, "-", true);
        row("root@203.0.113.10:2222", "203.0.113.10", "root", 2222, "-", true);
        row("ssh://root@203.0.113.10", "203.0.113.10", "root", 0, "-", true);
        // Brackets are what lets an IPv6 address carry a port. Without them, as two rows below,
        // the last group stays part of the address, although "1" would pass as a port number.
        row("[2001:db8::1]:2222", "2001:db8::1", "-", 2222, "-", true);
        row("[2001:db8::1]", "2001:db8::1", "-", 0, "-", false);
        row("2001:db8::1", "2001:db8::1", "-", 0, "-", false);
        // 99999 is above 65535, so nothing is cut off and the whole text stays the host. In the
        // next row the bad number belongs to an option: it is consumed, the port stays absent and
        // the host is still found.
        row("203.0.113.10:99999", "203.0.113.10:99999", "-", 0, "-", false);
        row("-p 70000 203.0.113.10", "203.0.113.10", "-", 0, "-", false);
        row("ssh -l admin -o StrictHostKeyChecking=no 203.0.113.10", "203.0.113.10", "admin", 0,
            "-", true);
        row("ssh -v 203.0.113.10", "203.0.113.10", "-", 0, "-", true);
        // Options count even without a host: the port is kept, while parse() expects such a result
        // to be invalid.
        row("ssh -p 22", "", "-", 22, "-", true);
        row("203.0.113.10 203.0.113.11", "203.0.113.10", "-", 0, "-", false);
        row(" \t \n ", "", "-", 0, "-", false);
        row("", "", "-", 0, "-", false);

        // How the rules meet at their edges.
        row("SSH://Root@Host.Example", "Host.Example", "Root", 0, "-", true);
        // Tabs and line breaks separate words like spaces do, and a plus sign is accepted in the
        // number.
        row("  ssh\t-p\n+22   host  ", "host", "-", 22, "-", true);
        // "-22" is taken as the value of "-p" despite its dash, then dropped as out of range; it
        // becomes neither an option nor the host.
        row("-p -22 host", "host", "-", 0, "-", false);
        row("ssh -p0 host", "host", "-", 0, "-", true); // "-p0" is an unknown option
        row("ssh -p65536 host", "host", "-", 0, "-", true);
        // Too large for a 64-bit integer: it must end as an absent port, not wrap round to some
        // valid one.
        row("ssh -p99999999999999999999 host", "host", "-", 0, "-", true);
        row("ssh -p 1 -p 65535 host", "host", "-", 65535, "-", true); // the later one wins
        // A port attached to the host replaces the one given earlier by "-p".
        row("ssh -p 2222 host:2200", "host", "-", 2200, "-", true);
        row("ssh -l admin root@host", "host", "root", 0, "-", true); // "@" replaces "-l"
        row("ssh -l admin @host", "host", "admin", 0, "-", true);    // empty user part
        // The split is at the last "@", so the user part may hold one itself.
        row("a@b@host", "host", "a@b", 0, "-", true);
        row("ssh host -i", "host", "-", 0, "-", true); // a dangling option is dropped
        row("ssh -o", "", "-", 0, "-", true);
        // The word after "-J" must be consumed with it, or "jump" would be taken as the host. The
        // same holds for the value of "-L" below.
        row("ssh -J jump host", "host", "-", 0, "-", true);
        row("ssh -L 8080:localhost:80 host", "host", "-", 0, "-", true);
        row("ssh -P 2222 host", "2222", "-", 0, "-", true); // upper-case -P is not the port
        // "22:33" is no number, so the port is absent, yet the bracketed address still stands.
        row("[::1]:22:33", "::1", "-", 0, "-", false);
        row("[::1]x", "::1", "-", 0, "-", false);
        // With no closing bracket the text is split at its single colon like a plain host:port,
        // and the bracket stays in the host.
        row("[broken:22", "[broken", "-", 22, "-", true);
        row("host:", "host:", "-", 0, "-", false);
        // Read as decimal: 22, not the 18 that octal would give.
        row("host:0022", "host", "-", 22, "-", true);
        // Quotes are trimmed from the ends of the host but not from the user, hence the one left
        // before root. The next row trims slashes as well.
        row("'root@host'", "host", "'root", 0, "-", true);
        row("\"//host//\"", "host", "-", 0, "-", false);
        row("ssh", "", "-", 0, "-", true);
        // Just the first "ssh" is the command; the second is a host of that name.
        row("ssh ssh", "ssh", "-", 0, "-", true);
        row("\u00a0host\u2003other", "host", "-", 0, "-", false); // Unicode blanks split too
        row("ssh -i", "", "-", 0, "-", true);
        // The blank splits the quoted name: "'my" goes to "-i", "key'" becomes the host without
        // its quote, and "host" is a surplus word.
        row("ssh -i 'my key' host", "key", "-", 0, "'my", true); // no shell quoting
    }
    void parse()
    {
        QFETCH(QString, input);
        QFETCH(QString, user);
        QFETCH(int, port);
        QFETCH(QString, keyPath);
        const ParsedSshInput parsed = SshInputParser::parse(input);
        // QTEST fetches the expected column itself, which is why host and smart have no QFETCH
        // above.
        QTEST(parsed.host, "host");
        QCOMPARE(parsed.user, user == u"-" ? std::nullopt : std::optional(user));
        QCOMPARE(parsed.port, port == 0 ? std::nullopt : std::optional(port));
        QCOMPARE(parsed.keyPath, keyPath == u"-" ? std::nullopt : std::optional(keyPath));
        QTEST(parsed.wasSmartParsed, "smart");
        // Validity rests on the host alone, whatever else was found.
        QCOMPARE(parsed.isValid(), !parsed.host.isEmpty());
    }

    void nodeExporterUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: not a node exporter
        QTest::newRow("host:9100") << " db-1.example:9100 "
                                   << "http://db-1.example:9100/metrics";
        // The trailing slash must not be doubled when "/metrics" is added.
        QTest::newRow("address:9100/") << "203.0.113.10:9100/"
                                       << "http://203.0.113.10:9100/metrics";
        QTest::newRow("IPv6 in brackets") << "[2001:db8::1]:9100"
                                          << "http://[2001:db8::1]:9100/metrics";
        QTest::newRow("metrics URL as written") << "https://Mon.example/node/metrics"
                                                << "https://Mon.example/node/metrics";
        // A full URL is accepted for its path, so its port need not be 9100, unlike the short
        // host:port form.
        QTest::newRow("http metrics URL") << "http://h:9200/metrics"
                                          << "http://h:9200/metrics";
        QTest::newRow("another port is ssh") << "db-1:2222"
                                             << "";
        QTest::newRow("a user makes it ssh") << "root@db-1:9100"
                                             << "";
        QTest::newRow("the agent's URL") << "http://h:9123/stats"
                                         << "";
        // The text ends in "/metrics", but the path is just "/": the query must not count.
        QTest::newRow("metrics in a query only") << "http://h/?p=/metrics"
                                                 << "";
        QTest::newRow("an ssh command") << "ssh -p 9100 db-1"
                                        << "";
        // Starts with the digits 9100, so it fails if the port is matched as a prefix.
        QTest::newRow("port 91000") << "db-1:91000"
                                    << "";
    }
    void nodeExporterUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QCOMPARE(SshInputParser::nodeExporterUrl(text),
                 url.isEmpty() ? std::nullopt : std::optional<QString>(url));
    }

    // "-J" names the jump host, kept as written for ssh.
    void jumpHost_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("jump"); // "-": none
        QTest::newRow("alias") << QStringLiteral("ssh -J bastion web1") << QStringLiteral("web1")
                               << QStringLiteral("bastion");
        // Port 2222 and user admin stay inside the jump text; the target is still 10.0.0.5.
        QTest::newRow("full") << QStringLiteral("ssh -J admin@gw.example:2222 -p 22 root@10.0.0.5")
                              << QStringLiteral("10.0.0.5")
                              << QStringLiteral("admin@gw.example:2222");
        QTest::newRow("none") << QStringLiteral("ssh root@web1") << QStringLiteral("web1")
                              << QStringLiteral("-");
        QTest::newRow("dangling") << QStringLiteral("ssh web1 -J") << QStringLiteral("web1")
                                  << QStringLiteral("-");
    }

    void jumpHost()
    {
        QFETCH(QString, input);
        QFETCH(QString, jump);
        const ParsedSshInput parsed = SshInputParser::parse(input);
        QTEST(parsed.host, "host");
        QCOMPARE(parsed.jumpHost, jump == u"-" ? std::nullopt : std::optional(jump));
    }

    void discoverKeys_data()
    {
        QTest::addColumn<QStringList>("entries"); // nullptr-like: no .ssh at all
        // Tells apart the two rows with an empty list: no folder at all, and a folder with nothing
        // in it.
        QTest::addColumn<bool>("hasSshFolder");
        QTest::addColumn<QStringList>("keys");
        const QString fallback = QStringLiteral("~/.ssh/id_ed25519");
        // Every file made here is empty, so names alone must decide. "work" is listed with
        // "work.pub" beside it, while "notes.txt" has no such partner.
        QTest::newRow("a typical folder")
            << QStringList{QStringLiteral("id_ed25519"),  QStringLiteral("id_ed25519.pub"),
                           QStringLiteral("known_hosts"), QStringLiteral("config"),
                           QStringLiteral("deploy.pem"),  QStringLiteral("notes.txt"),
                           QStringLiteral("work"),        QStringLiteral("work.pub")}
            << true
            << QStringList{QStringLiteral("~/.ssh/deploy.pem"), QStringLiteral("~/.ssh/id_ed25519"),
                           QStringLiteral("~/.ssh/work")};
        QTest::newRow("only known_hosts and config")
            << QStringList{QStringLiteral("known_hosts"), QStringLiteral("config")} << true
            << QStringList{fallback};
        QTest::newRow("no .ssh folder") << QStringList{} << false << QStringList{fallback};
        QTest::newRow("an empty .ssh folder") << QStringList{} << true << QStringList{fallback};
        QTest::newRow("a folder named like a key")
            << QStringList{QStringLiteral("id_old/"), QStringLiteral("id_rsa")} << true
            << QStringList{QStringLiteral("~/.ssh/id_rsa")};
        // "rc" and "config" have a .pub file beside them here and still must not be listed, nor
        // may a .pub file without its partner.
        QTest::newRow("files that are never keys")
            << QStringList{QStringLiteral(".id_hidden"),      QStringLiteral("authorized_keys"),
                           QStringLiteral("environment"),     QStringLiteral("rc"),
                           QStringLiteral("known_hosts.old"), QStringLiteral("id_x.pub"),
                           QStringLiteral("rc.pub"),          QStringLiteral("config.pub")}
            << true << QStringList{fallback};
        // "Z" (0x5A) sorts before "i" (0x69). The last two names tell code points from UTF-16
        // units: U+1F511 is stored starting with 0xD83D, which is below 0xFF41, so a plain QString
        // comparison would swap them.
        QTest::newRow("code-point order, not case-folded")
            << QStringList{QStringLiteral("server.key"), QStringLiteral("Zeta.pem"),
                           QStringLiteral("id_a"), QStringLiteral("\U0001F511.key"),
                           QStringLiteral("\uFF41.key")}
            << true
            << QStringList{QStringLiteral("~/.ssh/Zeta.pem"), QStringLiteral("~/.ssh/id_a"),
                           QStringLiteral("~/.ssh/server.key"), QStringLiteral("~/.ssh/\uFF41.key"),
                           QStringLiteral("~/.ssh/\U0001F511.key")};
    }
    void discoverKeys()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, hasSshFolder);
        // Deleted with its contents when the slot returns, also after a failed check.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (hasSshFolder)
            QVERIFY(makeSshFolder(home.path(), entries));
        QTEST(SshInputParser::discoverLocalSshKeys(home.path()), "keys");
    }

    void discoverKeysSkipsDanglingLinks()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(makeSshFolder(home.path(), {QStringLiteral("id_real")}));
        // The first argument is the target, which is not created, so the link dangles. Its name
        // starts with "id_" like the real key's, so the name alone gives no reason to skip it.
        QVERIFY(QFile::link(home.filePath(QStringLiteral(".ssh/nowhere")),
                            home.filePath(QStringLiteral(".ssh/id_gone"))));
        QCOMPARE(SshInputParser::discoverLocalSshKeys(home.path()),
                 QStringList{QStringLiteral("~/.ssh/id_real")});
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include below supplies the
// meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSshInput)
#include "tst_sshinput.moc"
