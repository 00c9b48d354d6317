#include "MemoryHistory.h"
#include "MemoryHistoryFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

const QByteArray thisBoot = "9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d";
const QByteArray otherBoot = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
constexpr qint64 savedWallMs = 1'765'000'000'000; // December 2025
constexpr qint64 savedMonoMs = 5'000'000;
constexpr qint64 tickMs = 4000;

// A full ring whose newest sample was taken at the moment of saving; every tenth tick failed.
MemoryHistory fullHistory()
{
    MemoryHistory history;
    const int count = int(MemoryHistory::capacity);
    for (int i = 0; i < count; ++i) {
        const bool failed = i % 10 == 3;
        history.append(failed ? std::nullopt : std::optional(40.0 + i % 50),
                       failed ? std::nullopt : std::optional(i * 0.01),
                       savedMonoMs - qint64(count - 1 - i) * tickMs);
    }
    return history;
}

QByteArray savedFile()
{
    return MemoryHistoryFile::encode(fullHistory(), {savedMonoMs, savedWallMs}, thisBoot);
}

} // namespace

// The memory history kept across restarts: what comes back, on which clock, and what is
// dropped.
class TestHistoryFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void smallFile()
    {
        QVERIFY2(savedFile().size() <= 4096, QByteArray::number(savedFile().size()));
    }

    // After a restart `elapsed` ms later (wall clock) only samples younger than 15 minutes
    // come back; a clock that went backwards or another boot brings nothing back.
    void restoresWhatIsYoungEnough_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QByteArray>("bootId");
        QTest::addColumn<int>("count");
        const int all = int(MemoryHistory::capacity);
        QTest::newRow("restart at once") << qint64(2000) << thisBoot << all;
        QTest::newRow("5 min later") << qint64(5 * 60'000) << thisBoot << all - 75;
        QTest::newRow("14 min 56 s later") << qint64(896'000) << thisBoot << 1;
        QTest::newRow("15 min later") << qint64(900'000) << thisBoot << 0;
        QTest::newRow("a day later") << qint64(86'400'000) << thisBoot << 0;
        QTest::newRow("clock went backwards") << qint64(-1) << thisBoot << 0;
        QTest::newRow("another boot") << qint64(2000) << otherBoot << 0;
        QTest::newRow("boot unknown now") << qint64(2000) << QByteArray() << 0;
    }
    void restoresWhatIsYoungEnough()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QByteArray, bootId);
        QFETCH(int, count);
        // The new run's monotonic clock has nothing to do with the old one's.
        const MemoryHistoryFile::Clocks now{77'000, savedWallMs + elapsedMs};
        const std::vector<MemoryHistory::Sample> samples =
            MemoryHistoryFile::decode(savedFile(), now, bootId);
        QCOMPARE(int(samples.size()), count);
        if (samples.empty())
            return;
        const MemoryHistory original = fullHistory();
        const std::size_t skipped = original.size() - samples.size();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const MemoryHistory::Sample& was = original.at(skipped + i);
            const MemoryHistory::Sample& is = samples[i];
            // Same age as before, plus the time the program was away.
            QCOMPARE(now.monotonicMs - is.atMs, savedMonoMs - was.atMs + elapsedMs);
            QCOMPARE(is.hasRam(), was.hasRam());
            QCOMPARE(is.hasSwap(), was.hasSwap());
            if (was.hasRam())
                QCOMPARE(is.ramPercent, was.ramPercent);
            if (was.hasSwap())
                QVERIFY(std::abs(is.swapUsedGB - was.swapUsedGB) < 1e-6);
        }
    }

    // A file cut anywhere, with bytes after its end, or that is not ours gives nothing.
    void brokenFilesGiveNothing()
    {
        const QByteArray file = savedFile();
        const MemoryHistoryFile::Clocks now{77'000, savedWallMs + 1000};
        QCOMPARE(int(MemoryHistoryFile::decode(file, now, thisBoot).size()),
                 int(MemoryHistory::capacity));
        for (qsizetype length = 0; length < file.size(); ++length)
            QVERIFY2(MemoryHistoryFile::decode(file.left(length), now, thisBoot).empty(),
                     qPrintable(QStringLiteral("cut at %1").arg(length)));
        QVERIFY(MemoryHistoryFile::decode(file + 'x', now, thisBoot).empty());
        QVERIFY(MemoryHistoryFile::decode("not a history file at all", now, thisBoot).empty());

        // The samples must run forward in time and end by the time the file was written.
        MemoryHistory backwards;
        backwards.append(50.0, 0.0, 8000);
        backwards.append(51.0, 0.0, 4000);
        QVERIFY(
            MemoryHistoryFile::decode(
                MemoryHistoryFile::encode(backwards, {8000, savedWallMs}, thisBoot), now, thisBoot)
                .empty());
        MemoryHistory ahead;
        ahead.append(50.0, 0.0, 9000);
        QVERIFY(MemoryHistoryFile::decode(
                    MemoryHistoryFile::encode(ahead, {8000, savedWallMs}, thisBoot), now, thisBoot)
                    .empty());
    }

    // The samples of the earlier run go before the new ones, and the first new one is marked,
    // also when the restored samples carry a mark of their own from an earlier restart.
    void prependMarksTheGap()
    {
        MemoryHistory earlier;
        earlier.append(30.0, 0.1, 1000);
        earlier.append(31.0, 0.1, 5000);
        earlier.prepend({{29.0, 0.1, 0, false}});
        QVERIFY(earlier.at(1).afterGap);

        std::vector<MemoryHistory::Sample> older;
        for (std::size_t i = 0; i < earlier.size(); ++i)
            older.push_back(earlier.at(i));
        MemoryHistory now;
        now.append(60.0, 0.0, 100'000);
        now.prepend(older);
        QCOMPARE(now.size(), std::size_t(4));
        QCOMPARE(now.at(0).ramPercent, 29.0);
        QVERIFY(!now.at(0).afterGap);
        QVERIFY(now.at(1).afterGap);
        QVERIFY(!now.at(2).afterGap);
        QCOMPARE(now.at(3).ramPercent, 60.0);
        QVERIFY(now.at(3).afterGap);
        now.append(61.0, 0.0, 104'000);
        QVERIFY(!now.newest().afterGap);

        // Restored before any sample of the new run: the next one appended is marked.
        MemoryHistory empty;
        empty.prepend(older);
        empty.append(70.0, 0.0, 200'000);
        QVERIFY(empty.newest().afterGap);

        // Samples not older than the ones kept are left out; a full ring keeps its newest.
        MemoryHistory full;
        for (std::size_t i = 0; i < MemoryHistory::capacity; ++i)
            full.append(50.0, 0.0, 1'000'000 + qint64(i) * tickMs);
        full.prepend({{10.0, 0.0, 0, false}, {11.0, 0.0, 2'000'000, false}});
        QCOMPARE(full.size(), MemoryHistory::capacity);
        QCOMPARE(full.at(0).atMs, qint64(1'000'000));
        QVERIFY(!full.at(0).afterGap);
    }

    // A pause of more than three ticks (the machine slept) is marked like a restart.
    void longPauseIsAGap()
    {
        MemoryHistory history;
        history.append(40.0, 0.0, 0);
        history.append(41.0, 0.0, 4000);
        history.append(42.0, 0.0, 4000 + MemoryHistory::longestStepMs);
        history.append(43.0, 0.0, 4001 + 2 * MemoryHistory::longestStepMs);
        history.append(44.0, 0.0, 8001 + 2 * MemoryHistory::longestStepMs);
        QVERIFY(!history.at(0).afterGap);
        QVERIFY(!history.at(1).afterGap);
        QVERIFY(!history.at(2).afterGap); // exactly three ticks: still one after the other
        QVERIFY(history.at(3).afterGap);
        QVERIFY(!history.at(4).afterGap);
    }

    void writtenWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("state/zentrova/memory-history"));
        QVERIFY(MemoryHistoryFile::save(path, savedFile()));
        QCOMPARE(MemoryHistoryFile::load(path), savedFile());
        QVERIFY(MemoryHistoryFile::save(path, QByteArray("second")));
        QCOMPARE(MemoryHistoryFile::load(path), QByteArray("second"));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("state/zentrova"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("memory-history")}); // no temporary file left

        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        large.write(QByteArray(128 * 1024, 'x'));
        large.close();
        QVERIFY(MemoryHistoryFile::load(path).isEmpty());
        QVERIFY(MemoryHistoryFile::load(dir.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void followsXdgStateHome()
    {
        qputenv("XDG_STATE_HOME", "/somewhere/state");
        QCOMPARE(MemoryHistoryFile::defaultPath(),
                 QStringLiteral("/somewhere/state/zentrova/memory-history"));
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(MemoryHistoryFile::defaultPath(),
                 QDir::homePath() + QStringLiteral("/.local/state/zentrova/memory-history"));
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(MemoryHistoryFile::defaultPath(),
                 QDir::homePath() + QStringLiteral("/.local/state/zentrova/memory-history"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryFile)
#include "tst_historyfile.moc"
