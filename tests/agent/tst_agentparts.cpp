// The agent's pure parts: the request head, the token comparison and the figures' text forms.
#include "AgentRequest.h"
#include "AgentStats.h"
#include "AgentToken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Checks the agent's parsing, token comparison and formatting by calling the functions directly,
// with no agent process and no network. Inputs are literal byte strings, apart from the ZFS rows,
// which read recorded /proc trees from the fixtures directory. The code under test uses standard
// library types, so values are converted to Qt types for QtTest to compare and print. Slots whose
// names end in _data fill the table for the slot of the same name, which QtTest then runs once per
// row.
QByteArrayList toList(const std::vector<std::string>& items)
{
    QByteArrayList list;
    for (const std::string& item : items)
        list.append(QByteArray::fromStdString(item));
    return list;
}

} // namespace

class TestAgentParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headLength_data()
    {
        QTest::addColumn<QByteArray>("buffered");
        QTest::addColumn<int>("length");
        // The length includes the blank line that ends the head but not the body: 14 + 2 for the
        // request line, 4 + 2 for the header and 2 for the blank line make 24. With bare LF, as in
        // the next row, it is 15 + 5 + 1 = 21.
        QTest::newRow("CRLF head") << QByteArray("GET / HTTP/1.1\r\nA: b\r\n\r\nbody") << 24;
        QTest::newRow("bare LF head") << QByteArray("GET / HTTP/1.1\nA: b\n\nbody") << 21;
        // 0 means that more bytes are needed. Here the header line is complete but the blank line
        // has not arrived; in the next row its CR has, but not its LF.
        QTest::newRow("not ended yet") << QByteArray("GET / HTTP/1.1\r\nA: b\r\n") << 0;
        QTest::newRow("ends in CR") << QByteArray("GET / HTTP/1.1\r\n\r") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void headLength()
    {
        QFETCH(QByteArray, buffered);
        QFETCH(int, length);
        QCOMPARE(int(AgentRequest::headLength(buffered.toStdString())), length);
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArrayList>("tokens");
        // Leaving out the method marks a head that must be refused. The path and tokens of such a
        // row stay empty and are not compared.
        const auto row = [](const char* name, const char* head, const char* method = nullptr,
                            const char* path = nullptr, QByteArrayList tokens = {}) {
            QTest::newRow(name) << QByteArray(head) << (method != nullptr) << QByteArray(method)
                                << QByteArray(path) << tokens;
        };

        // What the app's collector sends: all three placements.
        row("collector",
            "GET /stats?key=t1 HTTP/1.1\r\nHost: h\r\nUser-Agent: ZentrovaNative/2.2\r\n"
            "X-API-Key: t2\r\nAuthorization: Bearer t3\r\n\r\n",
            "GET", "/stats", {"t2", "t3", "t1"});
        // Header names and the Bearer scheme match in any case, and the blanks around the values,
        // two of them after the scheme, do not become part of the token.
        row("names and scheme in any case",
            "GET /stats HTTP/1.0\r\nx-api-KEY:  a \r\nAUTHORIZATION: bEaReR  b\r\n\r\n", "GET",
            "/stats", {"a", "b"});
        // %2F is decoded to a slash, while %zz is no valid escape and stays as it is. The key
        // parameter without a value adds no token, and the fragment does not end up in the last
        // parameter.
        row("token parameter, decoded, fragment dropped",
            "GET /stats?x=1&token=a%2Fb%zz&key#frag HTTP/1.1\r\n\r\n", "GET", "/stats", {"a/b%zz"});
        row("basic auth is no token", "GET /stats HTTP/1.1\r\nAuthorization: Basic dTpw\r\n\r\n",
            "GET", "/stats");
        // No token at all is expected, not an empty one.
        row("bare bearer is no token", "GET /stats HTTP/1.1\r\nAuthorization: Bearer\r\n\r\n",
            "GET", "/stats");
        // parse() reports the method without judging it, so a POST counts as well formed.
        row("other method", "POST /stats HTTP/1.1\r\n\r\n", "POST", "/stats");
        row("no version", "GET /stats\r\n\r\n");
        row("HTTP/2.0", "GET /stats HTTP/2.0\r\n\r\n");
        // A full URL as the target is legal HTTP towards a proxy, but the parser takes only a
        // target that starts with a path.
        row("absolute target", "GET http://h/stats HTTP/1.1\r\n\r\n");
        row("blank in target", "GET /st ats HTTP/1.1\r\n\r\n");
        row("header without colon", "GET /stats HTTP/1.1\r\nX-API-Key t\r\n\r\n");
        // A line starting with a blank would continue the header above it; such a head is refused
        // as a whole.
        row("folded header", "GET /stats HTTP/1.1\r\nA: b\r\n c\r\n\r\n");
        row("garbage", "\x01\x02\r\n\r\n");
    }
    void parse()
    {
        QFETCH(QByteArray, head);
        const AgentRequest::Request request = AgentRequest::parse(head.toStdString());
        QTEST(request.wellFormed, "wellFormed");
        if (!request.wellFormed)
            return;
        QTEST(QByteArray::fromStdString(request.method), "method");
        QTEST(QByteArray::fromStdString(request.path), "path");
        // The order counts: header tokens come before the one from the URL, although the URL
        // stands first in the head. The collector row therefore gives t2, t3, t1.
        QTEST(toList(request.tokens), "tokens");
    }

    void tokenComparison_data()
    {
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("candidate");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QByteArray("0123abcd") << QByteArray("0123abcd") << true;
        QTest::newRow("last byte differs")
            << QByteArray("0123abcd") << QByteArray("0123abce") << false;
        QTest::newRow("first byte differs")
            << QByteArray("0123abcd") << QByteArray("1123abcd") << false;
        QTest::newRow("prefix") << QByteArray("0123abcd") << QByteArray("0123") << false;
        QTest::newRow("longer") << QByteArray("0123abcd") << QByteArray("0123abcd0") << false;
        // The explicit length keeps the NUL in the candidate; a comparison that stopped at the NUL
        // would take the two for equal.
        QTest::newRow("padded with NUL") << QByteArray("ab") << QByteArray("ab\0", 3) << false;
        QTest::newRow("empty candidate") << QByteArray("0123abcd") << QByteArray() << false;
        // An empty expected token matches nothing, not even an empty candidate, so an agent
        // without a token does not accept requests that carry none.
        QTest::newRow("nothing expected") << QByteArray() << QByteArray() << false;
    }
    void tokenComparison()
    {
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, candidate);
        // These rows check the result of the comparison, not how long it takes.
        QTEST(AgentToken::equalsInConstantTime(expected.toStdString(), candidate.toStdString()),
              "equal");
        // Any one right token among wrong ones is enough.
        QTEST(AgentToken::accepts(expected.toStdString(), {"wrong", candidate.toStdString(), ""}),
              "equal");
    }

    void uptime_data()
    {
        QTest::addColumn<QByteArray>("procUptime");
        QTest::addColumn<QByteArray>("text");
        // 273600 s are 3 days (259200 s) and 14400 s, which is 4 hours. Hours are cut off, not
        // rounded, so 3599.99 s in the next row give 0h, and the day part appears from 86400 s on.
        QTest::newRow("3 days 4 hours") << QByteArray("273600.52 1000.0\n") << QByteArray("3d 4h");
        QTest::newRow("just under an hour") << QByteArray("3599.99 1.0\n") << QByteArray("0h");
        QTest::newRow("just under a day") << QByteArray("86399.00 1.0\n") << QByteArray("23h");
        QTest::newRow("one day") << QByteArray("86400.00 1.0\n") << QByteArray("1d 0h");
        QTest::newRow("garbage") << QByteArray("up 3 days\n") << QByteArray("");
    }
    void uptime()
    {
        QFETCH(QByteArray, procUptime);
        const auto text = AgentStats::parseUptime(procUptime.toStdString());
        // value_or() turns a refused input into an empty text, which is what the garbage row
        // expects.
        QTEST(QByteArray::fromStdString(text.value_or("")), "text");
    }

    void meminfoAndDisk()
    {
        // Used memory is the total less MemAvailable, not MemFree: 2097152 - 1572864 = 524288 kB,
        // which is 512 MB or 25 % of 2048 MB.
        const auto ram = AgentStats::parseMeminfo("MemTotal:        2097152 kB\n"
                                                  "MemFree:          100000 kB\n"
                                                  "MemAvailable:    1572864 kB\n");
        QVERIFY(ram);
        QCOMPARE(ram->totalMb, 2048.0);
        QCOMPARE(ram->usedMb, 512.0);
        QCOMPARE(ram->percent, 25.0);
        // Without MemAvailable there is no figure at all, rather than one worked out from MemFree.
        QVERIFY(!AgentStats::parseMeminfo("MemTotal: 2097152 kB\nMemFree: 1 kB\n"));

        // df's figure: used against used plus what users may still write, rounded up.
        const auto disk = AgentStats::diskFrom({1024 * 1024, 512 * 1024, 256 * 1024, 4096});
        QVERIFY(disk);
        QCOMPARE(disk->totalGb, 4.0);
        QCOMPARE(disk->usedGb, 2.0);
        QCOMPARE(disk->freeGb, 1.0);
        QCOMPARE(disk->percent, 67.0);
        // A file system with no blocks gives no figure, as there is nothing to take a percentage
        // of.
        QVERIFY(!AgentStats::diskFrom({0, 0, 0, 4096}));
    }

    // A ZFS host's cache gives memory back down to c_min: the agent counts that part as
    // available, as the app does for its own machine; an arcstats it cannot trust changes
    // nothing.
    void zfsCacheCountsAsAvailable_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<double>("usedMb");
        // Used memory when the ZFS cache is not taken into account: 31 GiB less 2.5 GiB available,
        // 29184 MB.
        const double naiveUsedMb = (31.0 - 2.5) * 1024;
        // The cache can shrink from 14 GiB to its minimum of 1 GiB, so 13 GiB count as available
        // and 29184 - 13312 = 15872 MB stay used.
        QTest::newRow("31 GiB host, 14 GiB ARC, c_min 1 GiB")
            << QStringLiteral("zfs-31g") << naiveUsedMb - 13 * 1024;
        QTest::newRow("malformed size row") << QStringLiteral("zfs-31g-malformed") << naiveUsedMb;
        QTest::newRow("file cut short") << QStringLiteral("zfs-31g-truncated") << naiveUsedMb;
        QTest::newRow("no ZFS") << QStringLiteral("laptop-16g") << 12.0 * 1024;
    }
    void zfsCacheCountsAsAvailable()
    {
        QFETCH(QString, fixture);
        QFETCH(double, usedMb);
        const QString procPath =
            QStringLiteral(TESTS_DIR "/telemetry/fixtures/") + fixture + QStringLiteral("/proc");
        const std::string proc = procPath.toStdString();
        // read() takes the directory to use in place of /proc, which is how the recorded trees get
        // in.
        const AgentStats::Figures figures = AgentStats::read(proc);
        QVERIFY(figures.ram);
        // The expected values come from rounded GiB figures, so 1 % either way is allowed, about
        // 159 MB for the first row.
        QVERIFY2(std::abs(figures.ram->usedMb - usedMb) <= usedMb * 0.01,
                 qPrintable(QString::number(figures.ram->usedMb)));
        // The percentage has to follow from the corrected used figure, not from the one before the
        // cache was counted.
        QCOMPARE(figures.ram->percent, figures.ram->usedMb / figures.ram->totalMb * 100.0);
    }

    void json()
    {
        AgentStats::Figures figures;
        // A quote, a backslash, a newline and a control character all need escaping in JSON. The
        // name has to come back from the parser unchanged, all 8 bytes of it.
        figures.hostname = std::string("we\"b\\1\n\x01", 8);
        figures.load = std::vector<double>{0.5, 1.25, 2};
        figures.ram = AgentStats::Ram{2048, 512, 25};
        // Used and free do not add up to the total here, so the check below also shows that
        // toJson() passes the numbers on without working them out again.
        figures.disk = AgentStats::Disk{40, 10, 28.5, 27};
        figures.uptime = "3d 4h";
        figures.timestamp = 1700000000;
        QJsonParseError error;
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(AgentStats::toJson(figures)), &error)
                .object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(u"status").toString(), u"online"_s);
        QCOMPARE(o.value(u"hostname").toString(), QString::fromLatin1("we\"b\\1\n\x01", 8));
        QCOMPARE(o.value(u"load").toArray(), (QJsonArray{0.5, 1.25, 2.0}));
        QCOMPARE(
            o.value(u"ram").toObject(),
            (QJsonObject{{u"total_mb"_s, 2048.0}, {u"used_mb"_s, 512.0}, {u"percent"_s, 25.0}}));
        QCOMPARE(o.value(u"disk").toObject(), (QJsonObject{{u"total_gb"_s, 40.0},
                                                           {u"used_gb"_s, 10.0},
                                                           {u"free_gb"_s, 28.5},
                                                           {u"percent"_s, 27.0}}));
        QCOMPARE(o.value(u"uptime").toString(), u"3d 4h"_s);
        // The timestamp travels as a string with a decimal part, not as a JSON number.
        QCOMPARE(o.value(u"timestamp").toString(), u"1700000000.0"_s);

        // What could not be read is left out.
        const QJsonObject bare =
            QJsonDocument::fromJson(QByteArray::fromStdString(AgentStats::toJson({}))).object();
        // Even with no figures the status and timestamp are sent. keys() returns the names sorted,
        // so the list is in that order.
        QCOMPARE(bare.keys(), (QStringList{u"status"_s, u"timestamp"_s}));
    }
};

QTEST_GUILESS_MAIN(TestAgentParts)
#include "tst_agentparts.moc"
