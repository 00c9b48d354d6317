#include "SystemTelemetry.h"
#include "linux/MemoryReader.h"

#include <QTest>
#include <cmath>
#include <unistd.h>

namespace {

constexpr double kbPerGB = 1024.0 * 1024.0;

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

        QTest::newRow("captured 24 GiB VM, no swap")
            << fixture("vm-24g") << 24683548.0 << (24683548.0 - 24309540.0) << 0.0 << 0.0;
        QTest::newRow("16 GiB laptop with swap in use")
            << fixture("laptop-16g") << 16777216.0 << 12582912.0 << 1048576.0 << 2097152.0;
        QTest::newRow("MemAvailable missing")
            << fixture("no-memavailable") << 8388608.0 << -1.0 << 262144.0 << 1048576.0;
        QTest::newRow("empty file") << fixture("empty") << -1.0 << -1.0 << 0.0 << 0.0;
        QTest::newRow("unreadable file") << fixture("unreadable") << -1.0 << -1.0 << 0.0 << 0.0;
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
        const auto fields = MemoryReader::parseMeminfo(std::string_view(text.data(), text.size()));
        const auto vm = MemoryReader::vmCounters(fields, 4096);
        QVERIFY(vm.has_value());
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

    void overcountedPagesAreNotClamped()
    {
        MemoryReading reading;
        reading.physicalBytes = 4ull << 30;
        reading.pageSize = 4096;
        reading.vm = VmCounters{(5ull << 30) / 4096, 0, 0, 0, 0};
        const LocalStats s = SystemTelemetry::localStatsFrom(reading);
        QCOMPARE(s.freeRamGB, 0.0);
        QCOMPARE(s.ramPercent, 125.0);
    }
};

QTEST_GUILESS_MAIN(TestLocalStats)
#include "tst_localstats.moc"
