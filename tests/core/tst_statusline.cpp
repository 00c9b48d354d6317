/*
 * Checks two independent pieces: the bounded store of memory readings, by appending ticks and
 * reading them back by index, and the one-line JSON text, by filling an Inputs value, rendering it
 * and parsing the result again. Most checks compare parsed values, which leaves key order and
 * escaping style free; only the rules about raw bytes look at the line itself. The tests share no
 * state, so each builds its own history or inputs and can run alone. Where a function has a twin
 * ending in _data, Qt Test calls that one first and then runs the test once per row.
 */
#include "MemoryHistory.h"
#include "StatusLineJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <limits>

namespace {

// The id is the same for each hog, so no check can rest on it, and name equals displayName, so the
// expected text holds whichever of the two is shown.
ProcessHog hogNamed(const QString& name, double memMB)
{
    ProcessHog hog;
    hog.id = 42;
    hog.name = name;
    hog.displayName = name;
    hog.memMB = memMB;
    return hog;
}

} // namespace

// The memory history ring and the JSON line for status bars.
class TestStatusLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void historyKeepsTheLastFifteenMinutesInOrder()
    {
        MemoryHistory history;
        QVERIFY(history.isEmpty());
        // 20 minutes of 4 s ticks: the first five minutes must be gone.
        const int ticks = 300;
        // The time stamp carries the tick number, which is what identifies a reading later; the
        // percentages repeat every 100 ticks and could not do that alone.
        for (int i = 0; i < ticks; ++i)
            history.append(double(i % 100), i * 0.01, qint64(i) * 4000);

        QCOMPARE(history.size(), MemoryHistory::capacity);
        // A failed QCOMPARE leaves the function, so here the capacity is known to be at most 300
        // and dropped cannot be negative. With a capacity of 225, for example, dropped is 75 and
        // index 0 must hold tick 75, stamped 300000 ms.
        const int dropped = ticks - int(MemoryHistory::capacity);
        for (std::size_t i = 0; i < history.size(); ++i) {
            const int tick = dropped + int(i);
            QCOMPARE(history.at(i).atMs, qint64(tick) * 4000);
            QCOMPARE(history.at(i).ramPercent, double(tick % 100));
        }
        QCOMPARE(history.newest().atMs, qint64(ticks - 1) * 4000);
        // A full ring of n readings spans n - 1 intervals, hence the capacity less one.
        QCOMPARE(history.at(history.size() - 1).atMs - history.at(0).atMs,
                 qint64(MemoryHistory::capacity - 1) * 4000);
    }

    void historyKeepsAFailedReadingAsAGap()
    {
        MemoryHistory history;
        history.append(40.0, 1.0, 0);
        history.append(std::nullopt, std::nullopt, 4000);
        // RAM and swap are judged separately: infinity makes the RAM half a gap, while the zero
        // beside it is kept.
        history.append(std::numeric_limits<double>::infinity(), 0.0, 8000);
        history.append(45.0, std::nullopt, 12000);

        // A failed reading still takes a slot. If it were skipped, later readings would move up
        // and the gap would vanish from the history.
        QCOMPARE(history.size(), std::size_t(4));
        QVERIFY(history.at(0).hasRam() && history.at(0).hasSwap());
        QVERIFY(!history.at(1).hasRam());
        QVERIFY(!history.at(1).hasSwap());
        QVERIFY(!history.at(2).hasRam());        // never a number that is not one
        QCOMPARE(history.at(2).swapUsedGB, 0.0); // no swap in use is a value, not a gap
        QCOMPARE(history.at(3).ramPercent, 45.0);
        QVERIFY(!history.at(3).hasSwap());
    }

    void lineForEachVerdict_data()
    {
        QTest::addColumn<VerdictLevel>("level");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("percentage");
        QTest::newRow("optimal") << VerdictLevel::optimal << 42.4 << "optimal" << 42;
        // The percentage is rounded to the nearest whole number, not cut off: 71.5 gives 72, while
        // 42.4 above gives 42.
        QTest::newRow("elevated") << VerdictLevel::elevated << 71.5 << "elevated" << 72;
        QTest::newRow("critical") << VerdictLevel::critical << 93.0 << "critical" << 93;
        // NaN and huge values have no int equivalent, and converting them directly is undefined in
        // C++. They must be caught first: NaN becomes 0 and 1e300 is held at 100.
        QTest::newRow("not a number")
            << VerdictLevel::optimal << std::numeric_limits<double>::quiet_NaN() << "optimal" << 0;
        QTest::newRow("huge") << VerdictLevel::critical << 1e300 << "critical" << 100;
    }
    void lineForEachVerdict()
    {
        // Each QFETCH must repeat the name and the type given to addColumn, or the test stops at
        // run time.
        QFETCH(VerdictLevel, level);
        QFETCH(double, percent);
        QFETCH(QString, className);
        QFETCH(int, percentage);
        // The values are positional, so this list and the one in hostileProcessNames must follow
        // the member order of Inputs. The empty optional is the stall figure; the empty braces
        // leave out alerts, servers and the heading for failing ones.
        const StatusLineJson::Inputs inputs{
            QString::fromUtf8("🟢 10.2/16G | 💾 234G | 🔄 0.0G"),
            level,
            {QStringLiteral("Memory is fine"), QStringLiteral("Nothing to do.")},
            {hogNamed(QStringLiteral("firefox"), 2048), hogNamed(QStringLiteral("code"), 600)},
            percent,
            std::nullopt,
            {},
            {},
            {}};
        const QByteArray line = StatusLineJson::line(inputs);
        // The tooltip holds line breaks, which must appear only in escaped form, so that a reader
        // taking one line at a time gets the whole object.
        QVERIFY(!line.contains('\n'));

        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(QStringLiteral("text")).toString(), inputs.text);
        QCOMPARE(object.value(QStringLiteral("class")).toString(), className);
        // toInt() also returns 0 for a missing key or a string, so without this check the "not a
        // number" row would pass with no percentage at all.
        QVERIFY(object.value(QStringLiteral("percentage")).isDouble());
        QCOMPARE(object.value(QStringLiteral("percentage")).toInt(), percentage);
        // Title and body come on their own lines, then a blank line, then one line per process.
        // Sizes change unit: 2048 MB reads "2.00 GB", 600 MB stays in MB.
        QCOMPARE(object.value(QStringLiteral("tooltip")).toString(),
                 QString::fromUtf8("Memory is fine\nNothing to do.\n\n"
                                   "firefox — 2.00 GB\ncode — 600 MB"));
    }

    // Memory stalls as the kernel reports them; a kernel without them leaves the key out.
    void stallsInTheLine_data()
    {
        QTest::addColumn<std::optional<double>>("psi");
        QTest::addColumn<bool>("present");
        QTest::newRow("3.21 %") << std::optional<double>(3.21) << true;
        // Zero stall time is a measurement and keeps its key; only an absent or NaN figure drops
        // it.
        QTest::newRow("none") << std::optional<double>(0.0) << true;
        QTest::newRow("no PSI") << std::optional<double>() << false;
        QTest::newRow("not a number")
            << std::optional<double>(std::numeric_limits<double>::quiet_NaN()) << false;
    }
    void stallsInTheLine()
    {
        QFETCH(std::optional<double>, psi);
        QFETCH(bool, present);
        StatusLineJson::Inputs inputs;
        inputs.text = QStringLiteral("line");
        inputs.ramPercent = 40;
        inputs.psiSomeAvg10 = psi;
        const QJsonObject object = QJsonDocument::fromJson(StatusLineJson::line(inputs)).object();
        QCOMPARE(object.contains(QStringLiteral("psi_some_avg10")), present);
        if (present) {
            QVERIFY(object.value(QStringLiteral("psi_some_avg10")).isDouble());
            QCOMPARE(object.value(QStringLiteral("psi_some_avg10")).toDouble(), *psi);
        }
    }

    // The kinds firing now, as an array that is there (empty) when none is.
    void alertsArray()
    {
        StatusLineJson::Inputs inputs;
        inputs.text = QStringLiteral("line");
        QJsonObject object = QJsonDocument::fromJson(StatusLineJson::line(inputs)).object();
        // toArray() returns an empty array for a missing key too, so only isArray() proves that
        // the key is there.
        QVERIFY(object.value(QStringLiteral("alerts")).isArray());
        QVERIFY(object.value(QStringLiteral("alerts")).toArray().isEmpty());

        inputs.alerts = {QStringLiteral("memory_critical"), QStringLiteral("server_down")};
        object = QJsonDocument::fromJson(StatusLineJson::line(inputs)).object();
        QCOMPARE(object.value(QStringLiteral("alerts")).toArray(),
                 QJsonArray({QStringLiteral("memory_critical"), QStringLiteral("server_down")}));
    }

    // Every server with its latest figures; a figure it did not send, or one that is not a
    // number, is null; the failing ones are listed under the tooltip's heading.
    void serversArray()
    {
        StatusLineJson::Inputs inputs;
        inputs.text = QStringLiteral("line");
        // Verdict and process list stay empty here, so the expected tooltip is just the breaks
        // between those empty parts, then this title with a colon added.
        inputs.failingServersTitle = QStringLiteral("Failing servers");
        // After name, kind and online come RAM percent, load, disk percent and error. The rows
        // cover full figures, online with unusable numbers, offline with an error, and offline
        // without one; the last is not listed as failing.
        inputs.servers = {
            {QStringLiteral("web-1"), QStringLiteral("ssh"), true, 42.5, 0.25, 63.0, std::nullopt},
            {QStringLiteral("odd"), QStringLiteral("http"), true,
             std::numeric_limits<double>::quiet_NaN(), std::nullopt,
             std::numeric_limits<double>::infinity(), std::nullopt},
            {QStringLiteral("db \"main\""), QStringLiteral("http"), false, std::nullopt,
             std::nullopt, std::nullopt, QStringLiteral("No answer.")},
            {QStringLiteral("new"), QStringLiteral("ssh"), false, std::nullopt, std::nullopt,
             std::nullopt, std::nullopt},
        };
        const QJsonObject object = QJsonDocument::fromJson(StatusLineJson::line(inputs)).object();
        const QJsonArray servers = object.value(QStringLiteral("servers")).toArray();
        QCOMPARE(servers.size(), 4);
        const QJsonObject web = servers[0].toObject();
        // QJsonObject returns its keys sorted, so one string checks the full set. The error key is
        // present even though this server has none.
        QCOMPARE(web.keys().join(u','),
                 QStringLiteral("disk_percent,error,kind,load1,name,online,ram_percent"));
        QCOMPARE(web.value(QStringLiteral("name")).toString(), QStringLiteral("web-1"));
        QCOMPARE(web.value(QStringLiteral("kind")).toString(), QStringLiteral("ssh"));
        QCOMPARE(web.value(QStringLiteral("online")).toBool(), true);
        QCOMPARE(web.value(QStringLiteral("ram_percent")).toDouble(), 42.5);
        QCOMPARE(web.value(QStringLiteral("load1")).toDouble(), 0.25);
        QCOMPARE(web.value(QStringLiteral("disk_percent")).toDouble(), 63.0);
        QVERIFY(web.value(QStringLiteral("error")).isNull());
        const QJsonObject odd = servers[1].toObject();
        QVERIFY(odd.value(QStringLiteral("ram_percent")).isNull());
        QVERIFY(odd.value(QStringLiteral("load1")).isNull());
        QVERIFY(odd.value(QStringLiteral("disk_percent")).isNull());
        const QJsonObject db = servers[2].toObject();
        QCOMPARE(db.value(QStringLiteral("online")).toBool(), false);
        QCOMPARE(db.value(QStringLiteral("error")).toString(), QStringLiteral("No answer."));
        QVERIFY(servers[3].toObject().value(QStringLiteral("error")).isNull());
        QVERIFY(!servers[3].toObject().value(QStringLiteral("online")).toBool());
        // Only the failing one in the tooltip, after the heading.
        QCOMPARE(object.value(QStringLiteral("tooltip")).toString(),
                 QStringLiteral("\n\n\nFailing servers:\ndb \"main\" — No answer."));
    }

    // Names come from other programs: whatever they hold, the line stays one valid object.
    void hostileProcessNames()
    {
        // Besides characters that JSON must escape, the tail tries to close the string and add a
        // second "class" key, which would replace the verdict if quotes went out raw.
        const QString nasty = QStringLiteral("a\"b\\c\nd\te") + QChar(0x01) + QChar(0x1f) +
                              QChar(0xfffd) + QStringLiteral("}\",\"class\":\"x");
        const StatusLineJson::Inputs inputs{QStringLiteral("line"),
                                            VerdictLevel::elevated,
                                            {QStringLiteral("t"), QStringLiteral("b")},
                                            {hogNamed(nasty, 100)},
                                            70,
                                            std::nullopt,
                                            {},
                                            {},
                                            {}};
        const QByteArray line = StatusLineJson::line(inputs);
        QVERIFY(!line.contains('\n'));
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up, as in U+FFFD, would be
        // negative and fail the comparison.
        for (char c : line)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20, "a raw control character");

        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The six are text, class, percentage, tooltip, alerts and servers; the stall key is
        // absent because its optional is empty.
        QCOMPARE(object.size(), 6);
        QCOMPARE(object.value(QStringLiteral("servers")).toArray(), QJsonArray());
        QCOMPARE(object.value(QStringLiteral("class")).toString(), QStringLiteral("elevated"));
        // Parsing must give back the exact name, so characters may be escaped but not dropped or
        // replaced.
        QVERIFY(object.value(QStringLiteral("tooltip")).toString().contains(nasty));

        // A second, independent parser agrees.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // The checks above have already run by now; skipping gives up only the second parser.
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        QProcess tool;
        tool.start(python, {QStringLiteral("-m"), QStringLiteral("json.tool")});
        QVERIFY(tool.waitForStarted());
        tool.write(line);
        // json.tool reads standard input to its end, so without closing the channel it would wait
        // until the timeout.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        // The space after the colon comes from json.tool's own formatting, not from the line under
        // test.
        QVERIFY(tool.readAllStandardOutput().contains("\"class\": \"elevated\""));
    }
};

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_statusline.moc"
