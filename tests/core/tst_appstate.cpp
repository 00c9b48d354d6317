#include "AppState.h"
#include "SystemTelemetry.h"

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
