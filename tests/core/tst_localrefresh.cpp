// What a local refresh costs depends on who is looking: the process list is scanned only
// while it is watched, and each refresh announces its changes once.
#include "AppState.h"
#include "FixtureSystem.h"
#include "SystemTelemetry.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <sys/resource.h>

namespace {

QList<qint32> pidsOf(const QList<ProcessHog>& hogs)
{
    QList<qint32> pids;
    for (const ProcessHog& hog : hogs)
        pids.append(hog.id);
    return pids;
}

} // namespace

class TestLocalRefresh : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void processesAreScannedOnlyWhileWatched()
    {
        FixtureSystem system;
        system.addProcess(101, 900, QStringLiteral("/usr/bin/first"));
        AppState state({system.root()});
        QSignalSpy hogsSpy(&state, &AppState::hogsChanged);
        QVERIFY(!state.hogsWatched());
        QVERIFY(state.hogs().isEmpty()); // nobody looked yet
        state.refreshLocal();
        QVERIFY(state.hogs().isEmpty());
        QCOMPARE(hogsSpy.count(), 0);

        state.setHogsWatched(true); // scanned at once, not at the next tick
        QCOMPARE(pidsOf(state.hogs()), QList<qint32>{101});
        QCOMPARE(hogsSpy.count(), 1);
        system.addProcess(102, 1200, QStringLiteral("/usr/bin/second"));
        state.refreshLocal();
        QCOMPARE(pidsOf(state.hogs()), (QList<qint32>{102, 101}));
        QCOMPARE(hogsSpy.count(), 2);
        state.setHogsWatched(true); // no second scan for a second "watch"
        QCOMPARE(hogsSpy.count(), 2);

        state.setHogsWatched(false);
        system.addProcess(103, 1500, QStringLiteral("/usr/bin/third"));
        system.removeProcess(101);
        state.refreshLocal();
        QCOMPARE(pidsOf(state.hogs()), (QList<qint32>{102, 101})); // the last list, unscanned
        QCOMPARE(hogsSpy.count(), 2);

        state.setHogsWatched(true);
        QCOMPARE(pidsOf(state.hogs()), (QList<qint32>{103, 102}));
    }

    void oneChangePerRefresh_data()
    {
        QTest::addColumn<bool>("watched");
        QTest::newRow("panel closed") << false;
        QTest::newRow("panel open") << true;
    }
    void oneChangePerRefresh()
    {
        QFETCH(bool, watched);
        FixtureSystem system(40);
        system.addProcess(101, 900, QStringLiteral("/usr/bin/first"));
        AppState state({system.root()});
        state.setHogsWatched(watched);
        const QString line = state.menuBarText();
        const QString verdict = state.reactorStatus().label;
        QSignalSpy changed(&state, &AppState::changed);
        QSignalSpy stats(&state, &AppState::statsChanged);
        system.setMemory(90, 1); // a new verdict: line and icon change in the same update
        state.refreshLocal();
        QCOMPARE(stats.count(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(state.menuBarText() != line);
        QVERIFY(state.reactorStatus().label != verdict);
    }

    // The scan keeps one file open per process; the soft limit is raised towards the hard
    // one for that, and never lowered.
    void openFileLimitIsRaised()
    {
        rlimit original{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &original) == 0);
        if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 512)
            QSKIP("the hard limit leaves nothing to raise");
        rlimit low = original;
        low.rlim_cur = 256;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        SystemTelemetry::raiseOpenFileLimit();
        rlimit raised{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &raised) == 0);
        QCOMPARE(raised.rlim_max, original.rlim_max);
        QVERIFY(raised.rlim_cur > 256);
        QVERIFY(raised.rlim_cur == original.rlim_max || raised.rlim_cur >= 8192);

        SystemTelemetry::raiseOpenFileLimit(); // already high: left as it is
        rlimit again{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &again) == 0);
        QCOMPARE(again.rlim_cur, raised.rlim_cur);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &original) == 0);
    }
};

QTEST_GUILESS_MAIN(TestLocalRefresh)
#include "tst_localrefresh.moc"
