/*
 * Tests the reading of the Prometheus text format and the step from its samples to server
 * telemetry. Fixture pages and short literals go through PromText::parse, which gives either
 * samples or an error with its line, and a refused page must leave no samples behind. The later
 * tests pass NodeMetrics::names() as a filter and hand the kept samples to NodeMetrics::telemetry,
 * together with a fixed time so that the results do not depend on the clock. Single values and
 * uptime texts are checked on their own in tables.
 */
#include "NodeMetrics.h"
#include "PromText.h"

#include <QFile>
#include <QTest>
#include <cmath>

namespace {

// Ends the whole run if a page is missing. QVERIFY is no choice here, as it returns without a
// value on failure and so only fits void functions.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(FIXTURE_DIR "/prom/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Finds the first sample that has the label with this value, or null. The pointer leads into
// parsed.samples, so it is valid only as long as the parsed page exists and is not changed.
const PromText::Sample* withLabel(const PromText::Parsed& parsed, QByteArrayView label,
                                  const QString& value)
{
    for (const PromText::Sample& sample : parsed.samples) {
        // The label is an optional, so a sample without it does not match, not even when the value
        // asked for is empty.
        if (sample.label(label) == value)
            return &sample;
    }
    return nullptr;
}

} // namespace

class TestPromText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every page of the corpus: read whole or refused at the right line.
    void corpus_data()
    {
        // QtTest wants the exact column type, which is why the plain numbers below are wrapped in
        // qsizetype.
        QTest::addColumn<QString>("file");
        QTest::addColumn<qsizetype>("samples");   // when read
        QTest::addColumn<qsizetype>("errorLine"); // 0: read

        QTest::newRow("escapes") << "escapes.prom" << qsizetype(2) << qsizetype(0);
        QTest::newRow("NaN, Inf, timestamps") << "values.prom" << qsizetype(7) << qsizetype(0);
        QTest::newRow("comments and blanks") << "comments.prom" << qsizetype(2) << qsizetype(0);
        QTest::newRow("no node memory") << "missing-metrics.prom" << qsizetype(2) << qsizetype(0);
        QTest::newRow("rootfs and tmpfs at /")
            << "root-duplicates.prom" << qsizetype(17) << qsizetype(0);
        // Label order does not make a series different, so the same labels in another order are a
        // duplicate, reported at the line of the repetition.
        QTest::newRow("duplicate series, labels reordered")
            << "duplicate-series.prom" << qsizetype(0) << qsizetype(4);
        QTest::newRow("unknown escape") << "bad-escape.prom" << qsizetype(0) << qsizetype(2);
        QTest::newRow("second TYPE") << "second-type.prom" << qsizetype(0) << qsizetype(3);
        QTest::newRow("unknown type") << "unknown-type.prom" << qsizetype(0) << qsizetype(2);
        QTest::newRow("TYPE without a name")
            << "type-without-name.prom" << qsizetype(0) << qsizetype(2);
        QTest::newRow("hex value") << "hex-value.prom" << qsizetype(0) << qsizetype(2);
        QTest::newRow("value ending in a dot") << "dot-value.prom" << qsizetype(0) << qsizetype(2);
        QTest::newRow("label twice") << "label-twice.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("open quote") << "open-quote.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("fractional timestamp")
            << "bad-timestamp.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("text after the timestamp")
            << "after-timestamp.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("label name with a digit first")
            << "bad-label-name.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("metric name with a digit first")
            << "bad-metric-name.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("no blank before the value")
            << "no-blank.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("no value") << "no-value.prom" << qsizetype(0) << qsizetype(1);
        QTest::newRow("carriage return") << "carriage-return.prom" << qsizetype(0) << qsizetype(1);
    }
    // Line, ok() and error text have to agree: on these pages a line of 0, an ok page and an empty
    // error come together or not at all.
    void corpus()
    {
        QFETCH(QString, file);
        QFETCH(qsizetype, samples);
        QFETCH(qsizetype, errorLine);
        const PromText::Parsed parsed = PromText::parse(fixture(file));
        QCOMPARE(parsed.errorLine, errorLine);
        QCOMPARE(parsed.ok(), errorLine == 0);
        QCOMPARE(parsed.error.isEmpty(), errorLine == 0);
        QCOMPARE(parsed.samples.size(), samples); // a refused page keeps nothing
    }

    // The format knows three escapes in label values: a backslash, a quote and a line break, each
    // written with a backslash in front. The first sample has one label for each, and one with
    // plain UTF-8 letters.
    void escapesResolved()
    {
        const PromText::Parsed parsed = PromText::parse(fixture(QStringLiteral("escapes.prom")));
        QVERIFY(parsed.ok());
        const PromText::Sample& first = parsed.samples.at(0);
        QCOMPARE(first.name, QByteArray("esc_total"));
        QCOMPARE(first.value, 3.0);
        QCOMPARE(first.label("path"), QStringLiteral("C:\\dir"));
        QCOMPARE(first.label("quote"), QStringLiteral("say \"hi\""));
        QCOMPARE(first.label("multi"), QStringLiteral("one\ntwo"));
        QCOMPARE(first.label("utf"), QStringLiteral("za\u017c\u00f3\u0142\u0107"));
        // A label that is absent gives nullopt, which differs from a label that is there but
        // empty.
        QCOMPARE(first.label("none"), std::nullopt);
        // Kept in the order of the line.
        QCOMPARE(first.labels.at(0).name, QByteArray("path"));
        QCOMPARE(first.labels.at(3).name, QByteArray("utf"));
        QCOMPARE(parsed.samples.at(1).labels.size(), 2); // the trailing comma adds none
    }

    void specialValuesAndTimestamps()
    {
        const PromText::Parsed parsed = PromText::parse(fixture(QStringLiteral("values.prom")));
        QVERIFY(parsed.ok());
        // NaN is not equal to itself, so it is asked for with isnan and not compared.
        QVERIFY(std::isnan(withLabel(parsed, "k", QStringLiteral("nan"))->value));
        QCOMPARE(withLabel(parsed, "k", QStringLiteral("pinf"))->value, qInf());
        QCOMPARE(withLabel(parsed, "k", QStringLiteral("ninf"))->value, -qInf());
        QCOMPARE(withLabel(parsed, "k", QStringLiteral("lower"))->value, qInf());
        const PromText::Sample* exp = withLabel(parsed, "k", QStringLiteral("exp"));
        // Written with an exponent in the page. The timestamp after the value is in milliseconds,
        // not seconds as in the answers of the HTTP API.
        QCOMPARE(exp->value, 1500.0);
        QCOMPARE(exp->timestampMs, std::optional<qint64>(1700000000123));
        const PromText::Sample* neg = withLabel(parsed, "k", QStringLiteral("neg"));
        QCOMPARE(neg->value, -0.25);
        // A time before 1970 is valid, so -5 has to be kept as it is.
        QCOMPARE(neg->timestampMs, std::optional<qint64>(-5));
        // Without a timestamp the field stays empty; a 0 would be a real time, the start of 1970.
        QCOMPARE(withLabel(parsed, "k", QStringLiteral("int"))->timestampMs, std::nullopt);
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << QByteArray("12") << true << 12.0;
        QTest::newRow("fraction only") << QByteArray(".5") << true << 0.5;
        QTest::newRow("signed exponent") << QByteArray("-2.5E-2") << true << -0.025;
        // Numbers beyond the range of a double are read, not refused: too large becomes infinite,
        // too small becomes 0.
        QTest::newRow("huge is infinite") << QByteArray("1e400") << true << qInf();
        QTest::newRow("tiny is zero") << QByteArray("1e-400") << true << 0.0;
        QTest::newRow("Infinity word") << QByteArray("-Infinity") << true << -qInf();
        // Only infinity may have a sign among the words; NaN may not.
        QTest::newRow("signed NaN") << QByteArray("-NaN") << false << 0.0;
        QTest::newRow("exponent without digits") << QByteArray("1e") << false << 0.0;
        QTest::newRow("two signs") << QByteArray("+-1") << false << 0.0;
        // A digit separator such as the underscore is refused, though some number parsers accept
        // it.
        QTest::newRow("underscore") << QByteArray("1_000") << false << 0.0;
        QTest::newRow("empty") << QByteArray() << false << 0.0;
        // One letter short of a valid word: words must match in full.
        QTest::newRow("word") << QByteArray("infinit") << false << 0.0;
    }
    void values()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const std::optional<double> parsed = PromText::parseValue(text);
        QCOMPARE(parsed.has_value(), valid);
        // The number in refused rows is only there to fill the column and is not looked at.
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void bounds()
    {
        // One byte past the size limit is refused before any line is read.
        QByteArray big(PromText::textLimit + 1, '#');
        big[0] = 'x'; // an error on line 1 would show that lines were read
        PromText::Parsed parsed = PromText::parse(big);
        QVERIFY(!parsed.ok());
        QCOMPARE(parsed.errorLine, 0);

        // Short lines within the size limit but past the line limit.
        QByteArray many;
        // Up to and including the limit makes one line too many, each of two bytes.
        for (int i = 0; i <= PromText::lineLimit; ++i)
            many += "#\n";
        // Makes sure that the text is small enough, so the refusal that follows can only come from
        // the number of lines.
        QVERIFY(many.size() <= PromText::textLimit);
        parsed = PromText::parse(many);
        // The error names the first line beyond the limit, which is the last one of this text.
        QCOMPARE(parsed.errorLine, PromText::lineLimit + 1);

        // Exactly at the line limit is read.
        many.chop(2);
        // Cutting two bytes took away exactly one line, the one that was too many.
        QVERIFY(PromText::parse(many).ok());

        // Bytes that are not valid UTF-8 refuse the page.
        parsed = PromText::parse(fixture(QStringLiteral("not-utf8.prom")));
        QVERIFY(!parsed.ok());
    }

    // Reads the same page with and without a filter of names. The filter may only decide which
    // samples are kept, not which faults are noticed.
    void keepOnlyWanted()
    {
        const QByteArray page = fixture(QStringLiteral("node-exporter-full.prom"));
        const PromText::Parsed all = PromText::parse(page);
        QVERIFY2(all.ok(), all.error.constData());
        // A page this large makes sure that the filter has plenty to leave out.
        QVERIFY(all.samples.size() > 500);
        const PromText::Parsed some = PromText::parse(page, &NodeMetrics::names());
        QVERIFY(some.ok());
        QVERIFY(!some.samples.isEmpty());
        // The expected count is taken from the full reading, so the fixture can change without a
        // number to update here.
        qsizetype expected = 0;
        for (const PromText::Sample& sample : all.samples)
            expected += NodeMetrics::names().contains(sample.name) ? 1 : 0;
        QCOMPARE(some.samples.size(), expected);
        for (const PromText::Sample& sample : some.samples)
            QVERIFY(NodeMetrics::names().contains(sample.name));
        // A fault past the kept samples still refuses the page.
        const PromText::Parsed broken =
            PromText::parse(QByteArray(page + "bad{ 1\n"), &NodeMetrics::names());
        QVERIFY(!broken.ok());
        QVERIFY(broken.samples.isEmpty());
    }

    // Figures checked by hand: 2048 of 8192 MiB is 25 %. For the disk, 65 used and 30 available
    // make 95, and 65 / 95 is 68.4 %, rounded up to 69.
    void mapping()
    {
        const PromText::Parsed parsed =
            PromText::parse(fixture(QStringLiteral("root-duplicates.prom")), &NodeMetrics::names());
        QVERIFY(parsed.ok());
        const std::optional<VpsTelemetry> t = NodeMetrics::telemetry(parsed.samples, 1700000000.5);
        QVERIFY(t);
        QVERIFY(t->isOnline());
        QCOMPARE(t->hostname, QStringLiteral("db-2"));
        QCOMPARE(t->ram, (VpsRamStats{8192, 2048, 25.0}));
        // The order is 1, 5 and 15 minutes.
        QCOMPARE(t->load, (QList<double>{0.25, 0.5, 1}));
        // The xfs root, not the rootfs or tmpfs entries at "/" nor /boot; used counts reserved
        // blocks (size - free), the percentage is of used + available, rounded up as df does.
        QCOMPARE(t->disk, (VpsDiskStats{100, 65, 30.0, 69.0}));
        // 3 days and 4 hours are 76 hours.
        QCOMPARE(t->uptime, QStringLiteral("3d 4h"));
        // The timestamp is the time passed in above, written as text with its fraction.
        QCOMPARE(t->timestamp, QStringLiteral("1700000000.5"));
    }

    void mappingMissingFigures()
    {
        const PromText::Parsed parsed =
            PromText::parse(fixture(QStringLiteral("missing-metrics.prom")), &NodeMetrics::names());
        QVERIFY(parsed.ok());
        // The page reads well but has no memory figures, and without them there is no telemetry at
        // all.
        QCOMPARE(NodeMetrics::telemetry(parsed.samples, 0), std::nullopt);

        // Memory alone is a sample; what is missing stays absent.
        const PromText::Parsed bare = PromText::parse(
            "node_memory_MemTotal_bytes 1048576\nnode_memory_MemAvailable_bytes NaN\n"
            "node_memory_MemAvailable_bytes{x=\"1\"} 524288\nnode_load1 1\nnode_load15 3\n",
            &NodeMetrics::names());
        // The page of literals has two samples for available memory, told apart by a label, so
        // they are not duplicates of each other.
        QVERIFY(bare.ok());
        const std::optional<VpsTelemetry> t = NodeMetrics::telemetry(bare.samples, 0);
        QVERIFY(t);
        // 1048576 bytes are 1 MiB in total. With 524288 of them available, 0.5 MiB is used, which
        // is 50 %.
        QCOMPARE(t->ram, (VpsRamStats{1, 0.5, 50.0})); // the NaN sample is passed over
        QCOMPARE(t->load, QList<double>{1});           // no 5-minute figure: the 15 cannot stand in
        QCOMPARE(t->hostname, std::nullopt);
        QCOMPARE(t->disk, std::nullopt);
        QCOMPARE(t->uptime, std::nullopt);
    }

    // Uptime is cut down to whole hours, and days appear only from 24 hours on.
    void uptime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("minutes") << 59.0 * 60 << QStringLiteral("0h");
        QTest::newRow("hours") << 5.5 * 3600 << QStringLiteral("5h");
        // The hours are written even when they are 0.
        QTest::newRow("a day exactly") << 86400.0 << QStringLiteral("1d 0h");
        // A tenth of a second short of 11 days. Any rounding up would show as 11d 0h.
        QTest::newRow("days") << 10 * 86400.0 + 23 * 3600 + 3599.9 << QStringLiteral("10d 23h");
        // A negative uptime counts as 0 and does not give a text with a minus sign.
        QTest::newRow("clock behind boot") << -30.0 << QStringLiteral("0h");
    }
    void uptime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(NodeMetrics::uptimeText(seconds), text);
    }
};

// Needs no display, as only text is handled here.
QTEST_GUILESS_MAIN(TestPromText)
#include "tst_promtext.moc"
