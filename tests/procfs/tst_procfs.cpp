/*
 * Feeds complete, damaged and hostile-looking text to the parsers for ZFS ARC counters and memory
 * pressure. The tables pass the text directly as bytes, so the tests don't depend on the running
 * kernel; one ARC table comes from a captured file. The parsers return an empty optional when the
 * figures they need can't be trusted, and much of the data marks where that line is drawn.
 * Sentinel values in the ARC table choose which checks its slot makes.
 */
#include "MemoryPressure.h"
#include "ZfsArcStats.h"

#include <QFile>
#include <QTest>
#include <optional>
#include <string>

namespace {

// The two lines that have to precede the counters: one of kstat numbers, then the column names.
// Rows below drop one or the other to show that both are required.
const QByteArray header = "9 1 0x01 147 39984 5938292133 893421119827601\n"
                          "name                            type data\n";

// Builds a table around the two values under test. They are strings, so a row can insert text that
// is no number, or even an extra field. The neighbours c and c_max resemble c_min, and the last
// row holds a negative number, so names must match in full and unrelated rows mustn't spoil the
// result.
QByteArray arcRows(const char* size, const char* minimum)
{
    return header +
           "hits                            4    918273645\n"
           "c                               4    15032385536\n"
           "c_min                           4    " +
           minimum + "\nc_max                           4    32212254720\n" +
           "size                            4    " + size +
           "\nmemory_available_bytes          3    -1912602624\n";
}

// Borrows the bytes without copying, so the array must outlive the view. The length is passed
// along, so the parser gets exactly the array's bytes.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

} // namespace

class TestProcfs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // -1 in `size` stands for "ignored".
    void arcstats_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("shrinkable");

        // Widened before the shift so that products such as 14 * gib are computed in 64 bits; they
        // wouldn't fit in an int.
        const qint64 gib = qint64(1) << 30;
        QFile captured(QStringLiteral(TESTS_DIR "/telemetry/fixtures/zfs-31g/proc/spl/kstat/"
                                                "zfs/arcstats"));
        QVERIFY(captured.open(QIODevice::ReadOnly));
        const QByteArray real = captured.readAll();
        // 14 GiB in use with 13 GiB to give back: the part down to the floor c_min can't be
        // released.
        QTest::newRow("a whole table") << real << 14 * gib << 13 * gib;
        // 512 MiB in use against a floor of 1 GiB. The unsigned subtraction would wrap to a huge
        // number, so the result has to stop at 0.
        QTest::newRow("ARC below its floor")
            << arcRows("536870912", "1073741824") << qint64(536870912) << qint64(0);
        QTest::newRow("ARC at its floor")
            << arcRows("1073741824", "1073741824") << qint64(1073741824) << qint64(0);
        QTest::newRow("no c_min row")
            << QByteArray(header + "size 4 100\n") << qint64(-1) << qint64(0);
        QTest::newRow("no size row")
            << QByteArray(header + "c_min 4 100\n") << qint64(-1) << qint64(0);
        QTest::newRow("size with a unit")
            << arcRows("14G", "1073741824") << qint64(-1) << qint64(0);
        QTest::newRow("negative size") << arcRows("-5", "1073741824") << qint64(-1) << qint64(0);
        // The middle field must be 4. A 3 there voids the row even though 200 would be a readable
        // number.
        QTest::newRow("size of another type")
            << QByteArray(header + "c_min 4 100\nsize 3 200\n") << qint64(-1) << qint64(0);
        QTest::newRow("extra field") << arcRows("200 300", "100") << qint64(-1) << qint64(0);
        QTest::newRow("value missing")
            << QByteArray(header + "c_min 4 100\nsize 4\n") << qint64(-1) << qint64(0);
        // The search text is 40 characters long, so the cut falls right after 150, the first
        // digits of 15032385536. What is left looks like a valid size of 150, so an unfinished
        // line has to be refused. The spacing must match the captured file.
        QTest::newRow("cut in the last needed row")
            << real.left(real.indexOf("size                            4    150") + 40)
            << qint64(-1) << qint64(0);
        // Both needed rows are complete before the cut, so a broken later line does no harm.
        QTest::newRow("cut after the needed rows")
            << real.left(real.indexOf("compressed_size") + 20) << 14 * gib << 13 * gib;
        QTest::newRow("no kstat header")
            << arcRows("200", "100").mid(header.indexOf('\n') + 1) << qint64(-1) << qint64(0);
        QTest::newRow("no column header")
            << QByteArray("9 1 0x01 1 2 3 4\nc_min 4 100\nsize 4 200\n") << qint64(-1) << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(0);
        QTest::newRow("meminfo instead")
            << QByteArray("MemTotal: 100 kB\nsize: 5 kB\n") << qint64(-1) << qint64(0);
        // 2^64 - 1 doesn't fit in the qint64 columns, so -2 stands for it. With a floor of 0 the
        // whole size is shrinkable.
        QTest::newRow("largest counter")
            << arcRows("18446744073709551615", "0") << qint64(-2) << qint64(-2);
        // One more than the largest counter. It must be refused, not wrapped to 0.
        QTest::newRow("beyond 64 bits")
            << arcRows("18446744073709551616", "0") << qint64(-1) << qint64(0);
    }
    void arcstats()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, size);
        QFETCH(qint64, shrinkable);
        const std::optional<ZfsArcStats::Figures> figures = ZfsArcStats::parse(view(text));
        // The sentinels are handled before the casts to quint64 below, which would turn them into
        // huge sizes.
        if (size == -1) {
            QVERIFY(!figures);
            return;
        }
        QVERIFY(figures);
        if (size == -2) { // the whole range of the counter
            QCOMPARE(figures->sizeBytes, UINT64_MAX);
            QCOMPARE(ZfsArcStats::shrinkableBytes(*figures), UINT64_MAX);
            return;
        }
        QCOMPARE(figures->sizeBytes, quint64(size));
        QCOMPARE(ZfsArcStats::shrinkableBytes(*figures), quint64(shrinkable));
    }

    // An empty optional in `some` means that the whole parse fails; one in `full` alone means that
    // just this line is unavailable.
    void pressure_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<double>>("some");
        QTest::addColumn<std::optional<double>>("full");
        using D = std::optional<double>;
        QTest::newRow("both lines")
            << QByteArray("some avg10=3.21 avg60=1.05 avg300=0.30 total=81723344\n"
                          "full avg10=0.80 avg60=0.22 avg300=0.05 total=20933411\n")
            << D(3.21) << D(0.80);
        // Zero is a real reading and must stay distinct from no reading.
        QTest::newRow("idle") << QByteArray("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                            "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n")
                              << D(0.0) << D(0.0);
        QTest::newRow("all the time")
            << QByteArray("some avg10=100.00 avg60=99.10 avg300=80.00 total=9\n") << D(100.0)
            << D();
        QTest::newRow("only some")
            << QByteArray("some avg10=7.5 avg60=1 avg300=0 total=1\n") << D(7.5) << D();
        // A broken full line costs only its own figure; the some line still counts.
        QTest::newRow("full malformed")
            << QByteArray("some avg10=1.50 avg60=0 avg300=0 total=1\nfull avg10=x avg60=0\n")
            << D(1.5) << D();
        // The some line is mandatory, so a valid full line can't stand alone.
        QTest::newRow("only full")
            << QByteArray("full avg10=1.00 avg60=0 avg300=0 total=1\n") << D() << D();
        // Without the line break, total=81 may be the start of a longer number, so the line is
        // refused although avg10 is readable.
        QTest::newRow("cut before the line break")
            << QByteArray("some avg10=3.21 avg60=1.05 avg300=0.30 total=81") << D() << D();
        // The range includes 100, as an earlier row shows, but nothing above it.
        QTest::newRow("above 100")
            << QByteArray("some avg10=100.01 avg60=0 avg300=0 total=1\n") << D() << D();
        QTest::newRow("negative") << QByteArray("some avg10=-1.00 avg60=0 avg300=0 total=1\n")
                                  << D() << D();
        // Common number parsers accept "nan", and it slips through checks written as "below 0 or
        // above 100", so it needs its own refusal.
        QTest::newRow("not a number")
            << QByteArray("some avg10=nan avg60=0 avg300=0 total=1\n") << D() << D();
        QTest::newRow("avg10 not first")
            << QByteArray("some avg60=1.00 avg10=2.00 avg300=0 total=1\n") << D() << D();
        QTest::newRow("number runs into text")
            << QByteArray("some avg10=2.00x avg60=0 avg300=0 total=1\n") << D() << D();
        QTest::newRow("empty (psi=0)") << QByteArray() << D() << D();
    }
    void pressure()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<double>, some);
        QFETCH(std::optional<double>, full);
        const std::optional<MemoryPressure::Stalls> stalls = MemoryPressure::parse(view(text));
        // Checked before the early return, so a parse that fails unexpectedly is reported here
        // instead of ending the row quietly.
        QCOMPARE(stalls.has_value(), some.has_value());
        if (!stalls)
            return;
        QCOMPARE(stalls->someAvg10, *some);
        // Compares the optionals themselves, so a missing figure matches only a missing one and is
        // not mixed up with 0.
        QCOMPARE(stalls->fullAvg10, full);
    }
};

QTEST_GUILESS_MAIN(TestProcfs)
#include "tst_procfs.moc"
