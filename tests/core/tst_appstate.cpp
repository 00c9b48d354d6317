#include "AppState.h"
#include "SystemTelemetry.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const AppState::Environment laptop{TESTS_DIR "/telemetry/fixtures/laptop-16g"};

QVariant storedLanguage()
{
    return QSettings(AppState::settingsPath(), QSettings::IniFormat)
        .value(AppState::languageStorageKey);
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QFile::remove(AppState::settingsPath()); }

    void startsFromTheSystemTree()
    {
        AppState state(laptop);
        // Memory and swap come from the fixture; the disk is the live root file system, whose
        // free space moves whenever anything on the machine writes, so it is compared loosely.
        const LocalStats reading = SystemTelemetry::shared().fetchLocalStats(laptop.systemRoot);
        LocalStats memoryOnly = state.stats();
        memoryOnly.freeDiskGB = reading.freeDiskGB;
        QCOMPARE(memoryOnly, reading);
        QVERIFY(reading.totalDiskGB > 0);
        QVERIFY2(qAbs(state.stats().freeDiskGB - reading.freeDiskGB) < 1.0,
                 qPrintable(QStringLiteral("%1 vs %2 GB free")
                                .arg(state.stats().freeDiskGB)
                                .arg(reading.freeDiskGB)));
        QCOMPARE(state.stats().totalRamGB, 16.0);
        QCOMPARE(state.isCompact(), false);
        QCOMPARE(state.statusMessage(), QString());
        QVERIFY(state.menuBarText().startsWith(QString::fromUtf8("⚡ 12.0/16G | 💾 ")));
    }

    void restoresLanguage_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppLanguage>("expected");
        QTest::newRow("en") << QVariant(QStringLiteral("en")) << AppLanguage::en;
        QTest::newRow("pl") << QVariant(QStringLiteral("pl")) << AppLanguage::pl;
        QTest::newRow("PL") << QVariant(QStringLiteral("PL")) << AppLanguage::en;
        QTest::newRow("de") << QVariant(QStringLiteral("de")) << AppLanguage::en;
        QTest::newRow("absent") << QVariant() << AppLanguage::en;
    }
    void restoresLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(AppLanguage, expected);
        if (stored.isValid())
            QSettings(AppState::settingsPath(), QSettings::IniFormat)
                .setValue(AppState::languageStorageKey, stored);

        AppState state(laptop);
        QCOMPARE(state.language(), expected);
        QCOMPARE(state.t(L10nKey::optimal), L10n::text(L10nKey::optimal, expected));
        QCOMPARE(storedLanguage(), stored); // an unknown value is left as it was
    }

    void toggleAndSetStoreRawValues()
    {
        AppState state(laptop);
        QSignalSpy languageSpy(&state, &AppState::languageChanged);
        QSignalSpy anyChange(&state, &AppState::changed);

        state.toggleLanguage();
        QCOMPARE(state.language(), AppLanguage::pl);
        QCOMPARE(storedLanguage(), QVariant(QStringLiteral("pl")));
        QCOMPARE(state.reactorStatus().label, QString::fromUtf8("PODWYŻSZONY"));

        state.toggleLanguage();
        QCOMPARE(state.language(), AppLanguage::en);
        QCOMPARE(storedLanguage(), QVariant(QStringLiteral("en")));

        state.setLanguage(AppLanguage::en); // announced even though unchanged
        QCOMPARE(languageSpy.count(), 3);
        QCOMPARE(anyChange.count(), 3);

        AppState restarted(laptop);
        QCOMPARE(restarted.language(), AppLanguage::en);
    }

    // The Polish language changes the verdict words but not the top-bar line.
    void lineHoldsNoTranslatedWords()
    {
        AppState state(laptop);
        const QString english = state.menuBarText();
        const ReactorAdvice englishAdvice = state.reactorAdvice();
        state.setLanguage(AppLanguage::pl);
        QCOMPARE(state.menuBarText(), english);
        QVERIFY(state.reactorAdvice().title != englishAdvice.title);
    }

    void compactSwitchRebuildsTheLine()
    {
        AppState state(laptop);
        QSignalSpy anyChange(&state, &AppState::changed);
        QVERIFY(state.setProperty("isCompact", true));
        QCOMPARE(state.menuBarText(), QString::fromUtf8("⚡ 75% | 🔄 1.0G"));
        QCOMPARE(anyChange.count(), 1);
        state.setIsCompact(true);
        QCOMPARE(anyChange.count(), 1);
    }

    // Every refresh adds a sample to the history; one whose reading failed adds a gap, never
    // a zero or the fallback figure.
    void refreshesFeedTheHistory()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("proc"))));
        const QString meminfo = root.filePath(QStringLiteral("proc/meminfo"));
        QVERIFY(QFile::copy(QStringLiteral(TESTS_DIR "/telemetry/fixtures/laptop-16g/proc/meminfo"),
                            meminfo));
        AppState state(AppState::Environment{root.path().toLocal8Bit()});
        QCOMPARE(state.memoryHistory().size(), std::size_t(1));
        QCOMPARE(state.memoryHistory().newest().ramPercent, 75.0);
        QCOMPARE(state.memoryHistory().newest().swapUsedGB, state.stats().usedSwapGB);

        QVERIFY(QFile::remove(meminfo));
        state.refreshLocal();
        QCOMPARE(state.memoryHistory().size(), std::size_t(2));
        QVERIFY(!state.memoryHistory().newest().hasRam());
        QVERIFY(!state.memoryHistory().newest().hasSwap());
        QVERIFY(state.memoryHistory().newest().atMs >= state.memoryHistory().at(0).atMs);

        QVERIFY(QFile::copy(QStringLiteral(TESTS_DIR "/telemetry/fixtures/laptop-16g/proc/meminfo"),
                            meminfo));
        state.refreshLocal();
        QCOMPARE(state.memoryHistory().size(), std::size_t(3));
        QCOMPARE(state.memoryHistory().newest().ramPercent, 75.0);
    }

    // On a ZFS host the cache the ARC gives back counts as available: the used figure, the
    // percentage, the verdict and the history all follow (naively 92 % used and critical).
    // Its stalls of 3.21 % show in the card's line but are too small for the advice.
    void zfsHostIsNotCritical()
    {
        AppState::Environment zfs{TESTS_DIR "/telemetry/fixtures/zfs-31g"};
        zfs.remoteTimer = false;
        AppState state(zfs);
        QVERIFY(std::abs(state.stats().ramPercent - 50.0) < 0.5);
        QCOMPARE(MenuBar::verdictLevel(state.stats()), VerdictLevel::optimal);
        QCOMPARE(state.memoryHistory().newest().ramPercent, state.stats().ramPercent);
        QVERIFY(state.menuBarText().startsWith(QString::fromUtf8("🟢 15.5/31G | 💾 ")));
        QCOMPARE(state.memoryStallText(), QStringLiteral("Stalls: 3.2 % of the last 10 s"));
        state.setLanguage(AppLanguage::pl);
        QCOMPARE(state.memoryStallText(), QStringLiteral("Przestoje: 3.2 % z ostatnich 10 s"));
    }

    // Stalls are told in the card above 0.5 %, and in the advice of the elevated and
    // critical verdicts above 5 %; the verdict itself does not change with them.
    void stallsInCardAndAdvice_data()
    {
        QTest::addColumn<QByteArray>("pressure");
        QTest::addColumn<QString>("cardLine");
        QTest::addColumn<bool>("inAdvice");
        QTest::newRow("no pressure file") << QByteArray() << QString() << false;
        QTest::newRow("idle") << QByteArray("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n")
                              << QString() << false;
        QTest::newRow("0.5 %") << QByteArray("some avg10=0.50 avg60=0.00 avg300=0.00 total=1\n")
                               << QString() << false;
        QTest::newRow("0.51 %") << QByteArray("some avg10=0.51 avg60=0.00 avg300=0.00 total=1\n")
                                << QStringLiteral("Stalls: 0.5 % of the last 10 s") << false;
        QTest::newRow("5 %") << QByteArray("some avg10=5.00 avg60=0.00 avg300=0.00 total=1\n")
                             << QStringLiteral("Stalls: 5.0 % of the last 10 s") << false;
        QTest::newRow("12.34 %") << QByteArray("some avg10=12.34 avg60=3.0 avg300=1.0 total=1\n")
                                 << QStringLiteral("Stalls: 12.3 % of the last 10 s") << true;
    }
    void stallsInCardAndAdvice()
    {
        QFETCH(QByteArray, pressure);
        QFETCH(QString, cardLine);
        QFETCH(bool, inAdvice);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("proc/pressure"))));
        // 75 % of RAM in use: the elevated verdict.
        QVERIFY(QFile::copy(QStringLiteral(TESTS_DIR "/telemetry/fixtures/laptop-16g/proc/meminfo"),
                            root.filePath(QStringLiteral("proc/meminfo"))));
        if (!pressure.isEmpty()) {
            QFile file(root.filePath(QStringLiteral("proc/pressure/memory")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pressure);
        }
        AppState::Environment environment{root.path().toLocal8Bit()};
        environment.remoteTimer = false;
        AppState state(environment);
        QCOMPARE(MenuBar::verdictLevel(state.stats()), VerdictLevel::elevated);
        QCOMPARE(state.memoryStallText(), cardLine);
        const QString plainBody =
            MenuBar::reactorAdvice(VerdictLevel::elevated, AppLanguage::en).body;
        const QString body = state.reactorAdvice().body;
        QCOMPARE(body.startsWith(plainBody), true);
        QCOMPARE(body != plainBody, inAdvice);
        if (inAdvice) {
            QCOMPARE(
                body.mid(plainBody.size()),
                QStringLiteral("\n• Programs waited for memory 12.3\u00a0% of the last 10\u00a0s: "
                               "that is the sluggishness you feel."));
            state.setLanguage(AppLanguage::pl);
            QVERIFY(state.reactorAdvice().body.endsWith(QStringLiteral(
                "• Programy czekały na pamięć przez 12.3\u00a0% ostatnich 10\u00a0s: "
                "stąd spowolnienie.")));
        }
    }

    // The optimal verdict's advice says no action is needed: it is left alone whatever the
    // stalls.
    void optimalAdviceIgnoresStalls()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("proc/pressure"))));
        QVERIFY(QFile::copy(QStringLiteral(TESTS_DIR "/telemetry/fixtures/zfs-31g/proc/meminfo"),
                            root.filePath(QStringLiteral("proc/meminfo"))));
        QFile pressure(root.filePath(QStringLiteral("proc/pressure/memory")));
        QVERIFY(pressure.open(QIODevice::WriteOnly));
        pressure.write("some avg10=40.00 avg60=0.00 avg300=0.00 total=1\n");
        pressure.close();
        // Without the ARC file this meminfo is 92 % used: critical, and the stalls are named.
        AppState::Environment environment{root.path().toLocal8Bit()};
        environment.remoteTimer = false;
        AppState state(environment);
        QCOMPARE(MenuBar::verdictLevel(state.stats()), VerdictLevel::critical);
        QVERIFY(state.reactorAdvice().body.contains(QStringLiteral("40.0\u00a0%")));

        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("proc/spl/kstat/zfs"))));
        QVERIFY(QFile::copy(
            QStringLiteral(TESTS_DIR "/telemetry/fixtures/zfs-31g/proc/spl/kstat/zfs/arcstats"),
            root.filePath(QStringLiteral("proc/spl/kstat/zfs/arcstats"))));
        state.refreshLocal();
        QCOMPARE(MenuBar::verdictLevel(state.stats()), VerdictLevel::optimal);
        QCOMPARE(state.reactorAdvice().body,
                 MenuBar::reactorAdvice(VerdictLevel::optimal, AppLanguage::en).body);
        QCOMPARE(state.memoryStallText(), QStringLiteral("Stalls: 40.0 % of the last 10 s"));
    }

    // Quit and start again in the same boot: the second run's history holds the first run's
    // samples at their true age, then a marked gap, then its own. The file lives in the state
    // directory; a run that does not keep its history neither reads nor writes it.
    void historySurvivesARestart()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("proc/sys/kernel/random"))));
        QVERIFY(QFile::copy(QStringLiteral(TESTS_DIR "/telemetry/fixtures/laptop-16g/proc/meminfo"),
                            root.filePath(QStringLiteral("proc/meminfo"))));
        QFile bootId(root.filePath(QStringLiteral("proc/sys/kernel/random/boot_id")));
        QVERIFY(bootId.open(QIODevice::WriteOnly));
        bootId.write("5c35d991-e7e4-43d7-ac08-cc8d46cba7b9\n");
        bootId.close();

        qint64 monotonic = 1'000'000;
        qint64 wall = 1'765'000'000'000;
        AppState::Environment environment{root.path().toLocal8Bit()};
        environment.remoteTimer = false;
        environment.clockMs = [&] { return monotonic; };
        environment.wallClockMs = [&] { return wall; };
        QTemporaryDir stateHome;
        QVERIFY(stateHome.isValid());
        const QString path = stateHome.filePath(QStringLiteral("zentrova/memory-history"));
        {
            AppState oneOff(environment);
            QVERIFY(!oneOff.saveHistory());
        }
        QVERIFY(!QFile::exists(path));

        std::vector<qint64> firstRun;
        {
            AppState first(environment);
            first.keepHistory(path);
            for (int tick = 0; tick < 10; ++tick) {
                monotonic += 4000;
                wall += 4000;
                first.refreshLocal();
            }
            for (std::size_t i = 0; i < first.memoryHistory().size(); ++i)
                firstRun.push_back(first.memoryHistory().at(i).atMs);
            QVERIFY(first.saveHistory()); // what the program does when it quits
        }
        QVERIFY(QFile::exists(path));
        QCOMPARE(firstRun.size(), std::size_t(11));

        // 30 s later; the monotonic clock of the new process starts elsewhere.
        const qint64 firstEnd = monotonic;
        wall += 30'000;
        monotonic = 20'000;
        AppState second(environment);
        second.keepHistory(path);
        const MemoryHistory& history = second.memoryHistory();
        QCOMPARE(history.size(), std::size_t(12));
        for (std::size_t i = 0; i < firstRun.size(); ++i) {
            QCOMPARE(monotonic - history.at(i).atMs, firstEnd - firstRun[i] + 30'000);
            QCOMPARE(history.at(i).ramPercent, 75.0);
            QVERIFY(!history.at(i).afterGap);
        }
        QVERIFY(history.newest().afterGap);

        // The first run's samples go on being kept by the second, as long as they are young.
        monotonic += 4000;
        wall += 4000;
        second.refreshLocal();
        QVERIFY(second.saveHistory());
        monotonic += 1000;
        wall += 1000;
        AppState third(environment);
        third.keepHistory(path);
        QCOMPARE(third.memoryHistory().size(), std::size_t(14));
        QVERIFY(third.memoryHistory().at(11).afterGap);
        QVERIFY(!third.memoryHistory().at(12).afterGap);
        QVERIFY(third.memoryHistory().newest().afterGap);

        // Another boot: nothing comes back.
        QVERIFY(bootId.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bootId.write("1b4e28ba-2fa1-11d2-883f-0016d3cca427\n");
        bootId.close();
        AppState afterReboot(environment);
        afterReboot.keepHistory(path);
        QCOMPARE(afterReboot.memoryHistory().size(), std::size_t(1));
    }

    // Construction samples at once; the timer's first refresh comes 4 s later.
    void refreshesEveryFourSeconds()
    {
        AppState state(laptop);
        QSignalSpy refreshed(&state, &AppState::statsChanged);
        QVERIFY(!refreshed.wait(3500));
        QVERIFY(refreshed.wait(1500));
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
