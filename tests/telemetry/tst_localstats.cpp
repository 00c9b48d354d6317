/*
 * Checks the local memory, swap and disk figures against recorded system trees. Most tests pass a
 * fixture folder as the root to fetchLocalStats and compare the resulting LocalStats with figures
 * worked out from the kB values of that tree. Others skip the files: they fill a MemoryReading for
 * localStatsFrom, or call the MemoryReader steps directly, to set up a case exactly. Sizes end up
 * in binary gigabytes, and a missing source leads to a fallback, a zero or an empty value rather
 * than an error.
 */
#include "SystemTelemetry.h"
#include "linux/MemoryReader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <unistd.h>

namespace {

// kB in one binary gigabyte, 1048576; the laptop fixture's 16777216 kB give exactly 16.
constexpr double kbPerGB = 1024.0 * 1024.0;

// Multiplies the page count by the page size as doubles, so the product can't overflow a long, and
// divides by 2^30 bytes. It is the expected total wherever a fixture yields none.
double machineRamGB()
{
    return double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)) / (kbPerGB * 1024.0);
}

QByteArray fixture(const char* name)
{
    return QByteArray(FIXTURE_DIR "/") + name;
}

} // namespace

class TestLocalStats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Figures in kB as the fixture's meminfo states them; a total of -1 stands for this
    // machine's memory (the file gave none), a used figure of -1 for "half of the total".
    void fromMeminfo_data()
    {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<double>("totalKb");
        QTest::addColumn<double>("usedKb");
        QTest::addColumn<double>("swapUsedKb");
        QTest::addColumn<double>("swapTotalKb");

        // Used memory is the total less the available memory: 24683548 - 24309540 = 374008 kB,
        // about 0.36 GB.
        QTest::newRow("captured 24 GiB VM, no swap")
            << fixture("vm-24g") << 24683548.0 << (24683548.0 - 24309540.0) << 0.0 << 0.0;
        QTest::newRow("16 GiB laptop with swap in use")
            << fixture("laptop-16g") << 16777216.0 << 12582912.0 << 1048576.0 << 2097152.0;
        // The total still comes from the file, 8 GB, and only the used figure falls back to half,
        // 4 GB. Swap isn't affected.
        QTest::newRow("MemAvailable missing")
            << fixture("no-memavailable") << 8388608.0 << -1.0 << 262144.0 << 1048576.0;
        QTest::newRow("empty file") << fixture("empty") << -1.0 << -1.0 << 0.0 << 0.0;
        QTest::newRow("unreadable file") << fixture("unreadable") << -1.0 << -1.0 << 0.0 << 0.0;
        // Total less available would be negative here, so used memory is expected to stop at 0.
        QTest::newRow("available above total, garbage swap")
            << fixture("available-above-total") << 4194304.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("no system tree at all")
            << fixture("does-not-exist") << -1.0 << -1.0 << 0.0 << 0.0;
    }
    void fromMeminfo()
    {
        QFETCH(QByteArray, root);
        QFETCH(double, totalKb);
        QFETCH(double, usedKb);
        QFETCH(double, swapUsedKb);
        QFETCH(double, swapTotalKb);

        const LocalStats s = SystemTelemetry::shared().fetchLocalStats(root.constData());
        const double total = totalKb < 0 ? machineRamGB() : totalKb / kbPerGB;
        const double used = usedKb < 0 ? total * 0.5 : usedKb / kbPerGB;
        QCOMPARE(s.totalRamGB, total);
        QCOMPARE(s.usedRamGB, used);
        QCOMPARE(s.freeRamGB, total - used);
        QCOMPARE(s.ramPercent, used / total * 100.0);
        QCOMPARE(s.usedSwapGB, swapUsedKb / kbPerGB);
        QCOMPARE(s.totalSwapGB, swapTotalKb / kbPerGB);
    }

    // With decimal gigabytes the same memory would read about 17.2, so 16.0 pins the unit; 12 of
    // 16 gives 75 percent.
    void binaryGigabytes()
    {
        const LocalStats s = SystemTelemetry::shared().fetchLocalStats(fixture("laptop-16g"));
        QCOMPARE(s.totalRamGB, 16.0);
        QCOMPARE(s.usedRamGB, 12.0);
        QCOMPARE(s.ramPercent, 75.0);
    }

    // Used memory is split into kernel, compressed and active pages without losing a page,
    // and cached memory counts as inactive rather than used.
    void usedMemorySplit()
    {
        QFile file(QString::fromLatin1(fixture("laptop-16g") + "/proc/meminfo"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The view only borrows the bytes, so text has to outlive the parsing.
        const auto fields = MemoryReader::parseMeminfo(std::string_view(text.data(), text.size()));
        // With pages of 4096 bytes, kB divided by 4 gives pages.
        const auto vm = MemoryReader::vmCounters(fields, 4096);
        QVERIFY(vm.has_value());
        // 12582912 kB are 3145728 pages. The kernel share is 106496 and the compressed share
        // 65536, which leaves 2973696 active pages, though no line checks that figure directly.
        QCOMPARE(vm->activePages + vm->wirePages + vm->compressorPages, 12582912ull / 4);
        QCOMPARE(vm->wirePages, (262144ull + 32768 + 131072) / 4);
        QCOMPARE(vm->compressorPages, 262144ull / 4);
        QCOMPARE(vm->freePages, 524288ull / 4);
        QCOMPARE(vm->inactivePages, (1572864ull + 3145728) / 4);
    }

    void volume()
    {
        const LocalStats real = SystemTelemetry::shared().fetchLocalStats(fixture("vm-24g"));
        QVERIFY(real.totalDiskGB > 0);
        QVERIFY(real.freeDiskGB >= 0 && real.freeDiskGB <= real.totalDiskGB);

        const LocalStats missing =
            SystemTelemetry::shared().fetchLocalStats(fixture("does-not-exist"));
        QCOMPARE(missing.freeDiskGB, 0.0);
        QCOMPARE(missing.totalDiskGB, 0.0);
    }

    void volumeValuesJudgedApart_data()
    {
        QTest::addColumn<std::optional<std::int64_t>>("available");
        QTest::addColumn<std::optional<std::uint64_t>>("total");
        QTest::addColumn<double>("freeGB");
        QTest::addColumn<double>("totalGB");
        const std::int64_t gb = std::int64_t(1) << 30;
        QTest::newRow("both") << std::optional<std::int64_t>(3 * gb)
                              << std::optional<std::uint64_t>(10 * gb) << 3.0 << 10.0;
        QTest::newRow("available missing") << std::optional<std::int64_t>()
                                           << std::optional<std::uint64_t>(10 * gb) << 0.0 << 10.0;
        QTest::newRow("total missing")
            << std::optional<std::int64_t>(3 * gb) << std::optional<std::uint64_t>() << 3.0 << 0.0;
    }
    void volumeValuesJudgedApart()
    {
        QFETCH(std::optional<std::int64_t>, available);
        QFETCH(std::optional<std::uint64_t>, total);
        MemoryReading reading;
        reading.physicalBytes = 8ull << 30;
        reading.volume = VolumeCapacity{available, total};
        const LocalStats s = SystemTelemetry::localStatsFrom(reading);
        QTEST(s.freeDiskGB, "freeGB");
        QTEST(s.totalDiskGB, "totalGB");
        QCOMPARE(s.usedRamGB, 4.0); // no counters: half of the memory
    }

    // ZFS's cache (the ARC) gives memory back down to its floor c_min, but MemAvailable does
    // not count it: the shrinkable part is counted as available, like the page cache. An
    // arcstats file that cannot be trusted whole changes nothing.
    void zfsCacheCountsAsAvailable_data()
    {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<double>("usedGB");
        const double naiveUsed = 31.0 - 2.5; // MemTotal - MemAvailable of the ZFS host
        // The ARC can shrink from 14 to 1 GB, so 13 GB move from used to available: 28.5 - 13 =
        // 15.5.
        QTest::newRow("31 GiB host, 14 GiB ARC, c_min 1 GiB")
            << fixture("zfs-31g") << naiveUsed - (14.0 - 1.0);
        QTest::newRow("malformed size row") << fixture("zfs-31g-malformed") << naiveUsed;
        QTest::newRow("file cut short in the size row")
            << fixture("zfs-31g-truncated") << naiveUsed;
        QTest::newRow("no ZFS") << fixture("laptop-16g") << 12.0;
    }
    void zfsCacheCountsAsAvailable()
    {
        QFETCH(QByteArray, root);
        QFETCH(double, usedGB);
        const LocalStats s = SystemTelemetry::shared().fetchLocalStats(root.constData());
        // The expected figures are rounded, so one percent of leeway is allowed; for 15.5 GB that
        // is 0.155 GB, far less than the 13 GB in question.
        QVERIFY2(std::abs(s.usedRamGB - usedGB) <= usedGB * 0.01,
                 qPrintable(QStringLiteral("used %1 GB").arg(s.usedRamGB)));
        QCOMPARE(s.freeRamGB, s.totalRamGB - s.usedRamGB);
        QCOMPARE(s.ramPercent, s.usedRamGB / s.totalRamGB * 100.0);
    }

    // The cache counted as available never makes the available memory exceed the total.
    void reclaimableCacheIsCapped_data()
    {
        QTest::addColumn<quint64>("availableKb");
        QTest::addColumn<quint64>("cacheKb");
        QTest::addColumn<quint64>("expectedKb");
        QTest::newRow("fits") << quint64(1000) << quint64(3000) << quint64(4000);
        // 1000 + 9000 would be 10000 kB, so the sum stops at the total of 8192.
        QTest::newRow("more than the used memory")
            << quint64(1000) << quint64(9000) << quint64(8192);
        QTest::newRow("nothing to add") << quint64(1000) << quint64(0) << quint64(1000);
        // A value that starts above the total isn't pulled down to it either; the cache is just
        // not added.
        QTest::newRow("available above total stays")
            << quint64(9000) << quint64(5) << quint64(9000);
    }
    void reclaimableCacheIsCapped()
    {
        QFETCH(quint64, availableKb);
        QFETCH(quint64, cacheKb);
        MemoryReader::MeminfoFields fields;
        // The fields hold bytes while the rows are in kB, hence the factor 1024 on the way in and
        // out.
        fields.memTotal = 8192 * 1024;
        fields.memAvailable = availableKb * 1024;
        MemoryReader::addReclaimableCache(fields, cacheKb * 1024);
        QTEST(quint64(*fields.memAvailable / 1024), "expectedKb");

        // Without MemAvailable there is nothing to add to. The field must stay unset, because a
        // cache size put in its place would pass for a real reading and hide the half-of-total
        // fallback.
        MemoryReader::MeminfoFields noAvailable;
        noAvailable.memTotal = 8192 * 1024;
        MemoryReader::addReclaimableCache(noAvailable, cacheKb * 1024);
        QVERIFY(!noAvailable.memAvailable);
    }

    // Memory stalls come from the pressure file; a kernel without it (no file, or a file that
    // refuses to be read, as with psi=0) gives no figure and says nothing about it.
    void memoryStalls()
    {
        // Any warning logged after this line fails the test, which is how the silence is checked.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const LocalStats zfs = SystemTelemetry::shared().fetchLocalStats(fixture("zfs-31g"));
        QVERIFY(zfs.psiSomeAvg10.has_value());
        QCOMPARE(*zfs.psiSomeAvg10, 3.21);

        const LocalStats none = SystemTelemetry::shared().fetchLocalStats(fixture("laptop-16g"));
        QVERIFY(!none.psiSomeAvg10.has_value());

        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A directory takes the place of the pressure file: it exists but can't be read as one,
        // even by root. The call also creates proc, which the copy below needs.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("proc/pressure/memory"))));
        QVERIFY(QFile::copy(QString::fromLatin1(fixture("laptop-16g") + "/proc/meminfo"),
                            root.filePath(QStringLiteral("proc/meminfo"))));
        const LocalStats refused =
            SystemTelemetry::shared().fetchLocalStats(QFile::encodeName(root.path()));
        QVERIFY(!refused.psiSomeAvg10.has_value());
        QCOMPARE(refused.ramPercent, 75.0);
    }

    void overcountedPagesAreNotClamped()
    {
        MemoryReading reading;
        reading.physicalBytes = 4ull << 30;
        reading.pageSize = 4096;
        // 5 GB in pages of 4096 bytes are 1310720 pages on a machine of 4 GB. Free memory stops at
        // 0, but the percentage goes on to 5 / 4 = 125.
        reading.vm = VmCounters{(5ull << 30) / 4096, 0, 0, 0, 0};
        const LocalStats s = SystemTelemetry::localStatsFrom(reading);
        QCOMPARE(s.freeRamGB, 0.0);
        QCOMPARE(s.ramPercent, 125.0);
    }
};

QTEST_GUILESS_MAIN(TestLocalStats)
#include "tst_localstats.moc"
