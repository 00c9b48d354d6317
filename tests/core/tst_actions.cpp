/*
 * Drives AppState's actions (ending a process, flushing the cache, unloading models, starting at
 * login) and checks the status message and the effect of each. QuietSystem supplies a made-up
 * system tree that AppState reads in place of the real one, while signals go to real child
 * processes started by the test. A process test therefore copies the child's true start time into
 * the tree, or shifts it to pose as another process. Results that come from a worker or a timer
 * arrive through the event loop, so they are awaited with the QTRY macros.
 */
#include "AppState.h"
#include "ReliefMessages.h"
#include "TestHttpServer.h"
#include "linux/LoginItem.h"
#include "linux/ProcessScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A system tree with memory figures and its own drop_caches, and no processes, so that the
// relief actions can run for real without touching this machine's caches or processes.
class QuietSystem {
public:
    // QVERIFY leaves just the function it stands in, here and in the helpers below; the failure is
    // recorded, but the calling test goes on.
    QuietSystem()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("proc/sys/vm"));
        // Little inactive memory, so the pressure step has nothing to do.
        QFile meminfo(m_dir.filePath(QStringLiteral("proc/meminfo")));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        // Inactive memory is 20480 + 30720 kB, which is 50 MB of the 16 GB in total.
        meminfo.write("MemTotal: 16777216 kB\nMemFree: 1048576 kB\nMemAvailable: 8388608 kB\n"
                      "Inactive(anon): 20480 kB\nInactive(file): 30720 kB\nSwapTotal: 0 "
                      "kB\nSwapFree: 0 kB\n");
        // An empty plain file, so a flush finds something to open and returns at once. makeFifo()
        // can put a pipe in its place.
        QFile drop(m_dir.filePath(QStringLiteral("proc/sys/vm/drop_caches")));
        QVERIFY(drop.open(QIODevice::WriteOnly));
    }
    // A process as the last scan saw it: heavy enough to be listed, started at `startTime`.
    void addProcess(qint64 pid, std::uint64_t startTime,
                    const QByteArray& executable = "/usr/bin/sleep")
    {
        // mkpath() also succeeds for a folder that exists, so a second call with the same pid
        // rewrites the files. That is how the tests let a pid pass to another process.
        const QString dir = QStringLiteral("proc/%1").arg(pid);
        QVERIFY(QDir(m_dir.path()).mkpath(dir));
        // The figures are pages; the second is resident memory, so with 4 kB pages 60000 of them
        // make about 234 MB.
        write(dir + QStringLiteral("/statm"), "90000 60000 300 10 0 500 0\n");
        // Arguments in cmdline end with a zero byte each; here there is just the executable.
        write(dir + QStringLiteral("/cmdline"), executable + '\0');
        // The start time has to stay the 22nd field, in clock ticks since boot, so the fillers
        // before it cannot be dropped. The name in brackets is "sleep" whatever the executable.
        write(dir + QStringLiteral("/stat"),
              QByteArray::number(pid) + " (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                  QByteArray::number(qulonglong(startTime)) + " 0 0\n");
    }
    // Replaces a file of the tree by a named pipe: whoever opens it waits for the other end.
    void makeFifo(const QString& relative)
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath(relative));
        QVERIFY(QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(relative)).path()));
        // mkfifo() fails on a path that exists, and the constructor has already made drop_caches.
        QFile::remove(m_dir.filePath(relative));
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    }
    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // Replaces the whole content. The folder has to exist already, as after addProcess() or
    // makeFifo().
    void write(const QString& relative, const QByteArray& content)
    {
        QFile file(m_dir.filePath(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The environment holds the path of the tree, not a copy of its files, so the QuietSystem is
    // declared before the AppState and outlives it. Tests that unload models pass a server address
    // of their own.
    [[nodiscard]] AppState::Environment environment(QUrl modelServer = {}) const
    {
        AppState::Environment env;
        env.systemRoot = QFile::encodeName(m_dir.path());
        env.modelServerUrl = modelServer;
        return env;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the first init(), so locations from QStandardPaths already lead to
    // the test folders when init() starts to delete.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Runs before each data row as well, so stored settings and login entries do not reach the
        // next one. The recursive removal is needed because refusedLaunchAtLoginKeepsTheState()
        // leaves a folder where the entry file belongs.
        QFile::remove(AppState::settingsPath());
        QDir(QFileInfo(LoginItem::autostartFile()).absolutePath()).removeRecursively();
    }

    void messages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const auto en = AppLanguage::en;
        const auto pl = AppLanguage::pl;
        // The messages are built while the table is filled; messages() merely compares them. The
        // expected text is UTF-8 because of the Polish letters.
        auto row = [](const char* name, const QString& message, const char* expected) {
            QTest::newRow(name) << message << QString::fromUtf8(expected);
        };
        row("killed", ReliefMessages::killed(true, 42, QStringLiteral("sleep"), en),
            "Terminated sleep (PID: 42)");
        row("killed pl", ReliefMessages::killed(true, 42, QStringLiteral("sleep"), pl),
            "Zabito sleep (PID: 42)");
        row("refused", ReliefMessages::killed(false, 7, QStringLiteral("x"), en),
            "Permission denied for PID 7");
        row("refused pl", ReliefMessages::killed(false, 7, QStringLiteral("x"), pl),
            "Brak uprawnień do zabicia PID 7");
        row("already ended", ReliefMessages::alreadyEnded(22771, QStringLiteral("python3.11"), en),
            "python3.11 (PID: 22771) has already ended");
        row("already ended pl",
            ReliefMessages::alreadyEnded(22771, QStringLiteral("python3.11"), pl),
            "python3.11 (PID: 22771) już się zakończył");
        // From 1024 MB on the figure is in GB: 2048 / 1024 gives 2.0. The unit is chosen before
        // rounding, so 1023.9 stays in MB and reads 1024 MB.
        row("2048 MB", ReliefMessages::purged(2048, en), "Purged cache (freed 2.0 GB)");
        row("1023.9 MB", ReliefMessages::purged(1023.9, en), "Purged cache (freed 1024 MB)");
        // A small gain is not reported as freed memory: 30 MB gives the plain line, 512 MB below
        // gives the figure.
        row("30 MB", ReliefMessages::purged(30.0, en), "Memory cache is optimal (sync)");
        row("purge pl", ReliefMessages::purged(512, pl), "Wyczyszczono cache (zwolniono 512 MB)");
        // The count takes all three runners, while the names in brackets are listed once each, so
        // the second llama-server adds to the number and not to the list.
        row("three pieces",
            ReliefMessages::aiRelief(2,
                                     {QStringLiteral("llama-server"), QStringLiteral("vllm"),
                                      QStringLiteral("llama-server")},
                                     512, en),
            "Unloaded 2 Ollama models • Killed 3 Metal runners (llama-server, vllm) • Freed 512 MB "
            "memory");
        // Here the limit lies between 10 and 40 MB: less counts as nothing gained, and with no
        // other piece the optimal line is left.
        row("nothing, 10 MB", ReliefMessages::aiRelief(0, {}, 10, en), "Memory & VRAM optimal");
        row("nothing, 40 MB", ReliefMessages::aiRelief(0, {}, 40, en), "Freed 40 MB memory");
        // An empty runner list drops its piece altogether, separator included.
        row("pieces pl", ReliefMessages::aiRelief(1, {}, 2048, pl),
            "Wyładowano 1 modeli Ollama • Zwolniono 2.0 GB pamięci");
        row("nothing pl", ReliefMessages::aiRelief(0, {}, 0, pl), "Pamięć i VRAM zoptymalizowane");
    }
    void messages()
    {
        QFETCH(QString, message);
        QTEST(message, "expected");
    }

    void killHogReportsAndClears()
    {
        QuietSystem system;
        AppState state(system.environment());
        state.setHogsWatched(true); // the buttons are on the open panel's list
        // The target has to be a real process, because the signal goes to a real pid although the
        // list comes from the tree.
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        // Read from the real system, since killHog() signals just a process whose start time
        // matches the listed one.
        const auto started = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(started);
        system.addProcess(pid, *started);
        // The state was made before the process was added, so it needs a new scan to list it.
        state.refreshLocal();
        // Attached after that scan, so it counts just the refresh that killHog() causes.
        QSignalSpy refreshed(&state, &AppState::hogsChanged);

        state.killHog(pid, QStringLiteral("sleep"), false);
        QCOMPARE(state.statusMessage(), QStringLiteral("Terminated sleep (PID: %1)").arg(pid));
        QCOMPARE(refreshed.count(), 1);
        // This also reaps the child, so its pid is gone before the second killHog().
        QVERIFY(child.waitForFinished(3000));

        state.setLanguage(AppLanguage::pl);
        state.killHog(pid, QStringLiteral("sleep"), true); // reaped: nothing to signal
        QCOMPARE(state.statusMessage(),
                 QString::fromUtf8("Brak uprawnień do zabicia PID %1").arg(pid));
        // The message goes away by itself; the event loop run by this wait lets its timer fire.
        QTRY_COMPARE_WITH_TIMEOUT(state.statusMessage(), QString(), 4000);
    }

    // Between the scan and the click the listed process may end and its pid go to another
    // one: that one is not signalled, and the line says the listed one has already ended.
    void killHogLeavesAProcessThatTookThePid_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("message"); // %1: the pid
        QTest::newRow("TERM") << false << AppLanguage::en
                              << QStringLiteral("sleep (PID: %1) has already ended");
        QTest::newRow("KILL, Polish")
            << true << AppLanguage::pl << QString::fromUtf8("sleep (PID: %1) już się zakończył");
    }
    void killHogLeavesAProcessThatTookThePid()
    {
        QFETCH(bool, force);
        QFETCH(AppLanguage, language);
        QFETCH(QString, message);
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto started = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(started);

        QuietSystem system;
        // The list and the live process now disagree about the start time, which is how a reused
        // pid shows.
        system.addProcess(pid, *started - 100); // the listed one started a second earlier
        AppState state(system.environment());
        state.setLanguage(language);
        state.setHogsWatched(true);
        // Turning the watch on is enough to have the list filled; no refreshLocal() is called
        // here.
        QCOMPARE(state.hogs().size(), 1);
        state.killHog(pid, QStringLiteral("sleep"), force);
        QCOMPARE(state.statusMessage(), message.arg(pid));
        // False means that the child still runs after 300 ms, time enough for a signal to have
        // ended it.
        QVERIFY(!child.waitForFinished(300));

        system.addProcess(pid, *started); // now the scan lists this very process
        // killHog() goes by the last scan, so the corrected file counts only after this.
        state.refreshLocal();
        state.killHog(pid, QStringLiteral("sleep"), force);
        QVERIFY(child.waitForFinished(3000));
        // For a process ended by a signal QProcess gives the signal's number as exit code, 9 for
        // KILL and 15 for TERM, which shows which one was sent.
        QCOMPARE(child.exitCode(), force ? SIGKILL : SIGTERM);
    }

    // A process the session stands on is signalled only after a second, explicit yes that
    // names what goes with it; the yes reaches the process that was listed when asked.
    void sessionProcessWaitsForConfirmation_data()
    {
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<bool>("force");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("question");
        // The question names the process, says what ends with it and closes with the signal that
        // `force` selects: KILL when true, TERM when false.
        QTest::newRow("shell, KILL")
            << QByteArray("/usr/bin/gnome-shell") << true << AppLanguage::en
            << QStringLiteral("Ending gnome-shell ends your desktop session. KILL anyway?");
        QTest::newRow("compositor, TERM, Polish")
            << QByteArray("/usr/bin/kwin_wayland") << false << AppLanguage::pl
            << QString::fromUtf8(
                   "Zakończenie kwin_wayland zakończy Twoją sesję pulpitu. Mimo to TERM?");
        QTest::newRow("sound server")
            << QByteArray("/usr/bin/pipewire") << false << AppLanguage::en
            << QStringLiteral("Ending pipewire stops the sound of every program. TERM anyway?");
        QTest::newRow("this app") << QByteArray("/usr/local/bin/zentrova") << true
                                  << AppLanguage::en
                                  << QStringLiteral("Ending zentrova quits Zentrova. KILL anyway?");
    }
    void sessionProcessWaitsForConfirmation()
    {
        QFETCH(QByteArray, executable);
        QFETCH(bool, force);
        QFETCH(AppLanguage, language);
        QFETCH(QString, question);
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto started = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(started);
        QuietSystem system;
        // Just the tree calls the child a shell or sound server; the process at risk is still the
        // sleep.
        system.addProcess(pid, *started, executable);
        AppState state(system.environment());
        state.setLanguage(language);
        state.setHogsWatched(true);
        QCOMPARE(state.hogs().size(), 1);
        const QString name = state.hogs().constFirst().name;
        QSignalSpy asked(&state, &AppState::killConfirmationChanged);

        // For such a process the call sends nothing. It keeps the pid and the question for
        // confirmKill() or cancelKill(), and the status line stays empty because nothing has been
        // done yet.
        state.killHog(pid, name, force);
        QVERIFY(state.killConfirmation().pending());
        QCOMPARE(state.killConfirmation().pid, pid);
        QCOMPARE(state.killConfirmation().question, question);
        QCOMPARE(state.statusMessage(), QString());
        QVERIFY(!child.waitForFinished(300));

        state.cancelKill();
        QVERIFY(!state.killConfirmation().pending());
        state.confirmKill(); // nothing waits any more
        QVERIFY(!child.waitForFinished(300));
        // One change for the question and one for the cancel; confirmKill() with nothing pending
        // emits none.
        QCOMPARE(asked.count(), 2);

        // A cancelled question leaves nothing behind, so the same click asks again before the yes
        // is given.
        state.killHog(pid, name, force);
        QVERIFY(state.killConfirmation().pending());
        state.confirmKill();
        QVERIFY(!state.killConfirmation().pending());
        QVERIFY(child.waitForFinished(3000));
        QCOMPARE(child.exitCode(), force ? SIGKILL : SIGTERM);
        QVERIFY(state.statusMessage().contains(QString::number(pid)));
    }

    // The yes goes to the process that was asked about: when it ended and its pid went to
    // another process meanwhile, that one is left alone.
    void confirmedKillSparesAProcessThatTookThePid()
    {
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto started = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(started);
        QuietSystem system;
        // Listed as started 100 ticks before the child, so the question is about a process that
        // the child is not.
        system.addProcess(pid, *started - 100, "/usr/bin/Xwayland");
        AppState state(system.environment());
        state.setHogsWatched(true);
        state.killHog(pid, QStringLiteral("Xwayland"), true);
        QVERIFY(state.killConfirmation().pending());
        system.addProcess(pid, *started, "/usr/bin/Xwayland"); // rescanned meanwhile
        state.refreshLocal();
        // By now the list matches the live child. A yes that took the start time from the list
        // would end it; the start time kept with the question does not match, so it is spared.
        state.confirmKill();
        QCOMPARE(state.statusMessage(),
                 QStringLiteral("Xwayland (PID: %1) has already ended").arg(pid));
        QVERIFY(!child.waitForFinished(300));
    }

    // A look-alike of the shell ends at the first click, as any other process.
    void lookAlikeEndsAtOnce()
    {
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto started = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(started);
        QuietSystem system;
        // The name begins with that of the shell, so matching by prefix would ask here; the whole
        // name has to match.
        system.addProcess(pid, *started, "/usr/libexec/gnome-shell-calendar-server");
        AppState state(system.environment());
        state.setHogsWatched(true);
        state.killHog(pid, QStringLiteral("gnome-shell-calendar-server"), false);
        QVERIFY(!state.killConfirmation().pending());
        QVERIFY(child.waitForFinished(3000));
    }

    // The flush, the pressure step and the runner sweep block for seconds; they run on a
    // worker while the GUI thread goes on. A named pipe in the system tree holds the worker
    // until the test lets it go.
    void reliefRunsOffTheGuiThread_data()
    {
        QTest::addColumn<bool>("ai");
        QTest::addColumn<QString>("blocking");
        QTest::addColumn<QString>("message");
        // The flush opens drop_caches for writing and waits for a reader; the sweep opens the stat
        // file for reading and waits for a writer. Each row blocks at the step it names.
        QTest::newRow("flush cache") << false << QStringLiteral("proc/sys/vm/drop_caches")
                                     << QStringLiteral("Memory cache is optimal (sync)");
        QTest::newRow("runner sweep")
            << true << QStringLiteral("proc/4242/stat") << QStringLiteral("Memory & VRAM optimal");
    }
    void reliefRunsOffTheGuiThread()
    {
        QFETCH(bool, ai);
        QFETCH(QString, blocking);
        QFETCH(QString, message);
        TestHttpServer gone;
        // With no model server listening there are no models to unload, so the message depends on
        // the sweep alone.
        gone.close();
        QuietSystem system;
        system.makeFifo(blocking);
        // The process is an ordinary editor and no model runner, so the sweep ends nothing once it
        // is let go and the optimal line is right.
        if (ai)
            system.write(QStringLiteral("proc/4242/cmdline"), QByteArrayLiteral("vim\0notes\0"));
        AppState state(system.environment(gone.url()));
        state.setLanguage(AppLanguage::en);

        // Whatever happens, the worker is let go in the end, so a failure cannot hang the run.
        // The worker writes drop_caches (our end stays open until it is done, or it would
        // write into a pipe without a reader) and reads stat (it gets a byte, then the end).
        const QString fifo = system.path(blocking);
        const bool workerWrites = !ai;
        // Shared by the test and the watchdog thread. The exchange in release() lets its body run
        // once, whichever thread comes first.
        std::atomic<bool> released = false;
        std::atomic<int> heldOpen = -1;
        auto release = [&] {
            if (released.exchange(true))
                return;
            // On Linux, opening a pipe for both reading and writing does not wait for another end,
            // and it serves a blocked reader as well as a blocked writer.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            if (fd < 0)
                return;
            if (workerWrites) {
                heldOpen = fd;
                return;
            }
            (void)!::write(fd, "x", 1);
            ::close(fd);
        };
        // Waits up to 400 times 100 ms, 40 s in all, which is longer than the 30 s given to the
        // ticks below. It stops early once the test has released the pipe, and its own release()
        // then does nothing.
        std::thread watchdog([&] {
            for (int i = 0; i < 400 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release();
        });

        if (ai)
            state.unloadAIModels();
        else
            state.purgeMemory();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        // Twenty ticks of 10 ms need about 200 ms of running event loop, which a blocked GUI
        // thread could not deliver.
        const bool guiWent = QTest::qWaitFor([&] { return ticks >= 20; }, 30'000);
        // Taken before release(): the watchdog has not stepped in and no result is shown, so the
        // worker was still held while the ticks came.
        const bool heldMeanwhile = !released.load() && state.statusMessage().isEmpty();
        release();
        // The thread uses locals by reference, and a std::thread destroyed unjoined ends the
        // program. So it is joined before the first check that may return.
        watchdog.join();
        QVERIFY2(guiWent, "the GUI thread stood still");
        QVERIFY2(heldMeanwhile, "the GUI thread only went on once the blocked step was let go");
        QTRY_COMPARE_WITH_TIMEOUT(state.statusMessage(), message, 30'000);
        // Closed only after the message has shown that the worker is done with the pipe.
        if (heldOpen >= 0)
            ::close(heldOpen);
    }

    void purgeReturnsAtOnceThenReports()
    {
        QuietSystem system;
        AppState state(system.environment());
        state.purgeMemory();
        QCOMPARE(state.statusMessage(), QString()); // the work has not started yet
        // The report needs the event loop, which runs for the first time in this wait.
        QTRY_COMPARE(state.statusMessage(), QStringLiteral("Memory cache is optimal (sync)"));
        QTRY_COMPARE_WITH_TIMEOUT(state.statusMessage(), QString(), 4500);
    }

    void aiReliefThroughTheModelServer()
    {
        TestHttpServer server;
        // The reply fields are status, body and delay. The two models listed here give the 2 in
        // the message; the tree has no processes and little inactive memory, so no other piece
        // joins it.
        server.route("/api/ps", {200, R"({"models":[{"model":"a"},{"model":"b"}]})", 0});
        server.route("/api/generate", {200, "{}", 0});
        QuietSystem system;
        AppState state(system.environment(server.url()));
        state.unloadAIModels();
        QTRY_COMPARE(state.statusMessage(), QStringLiteral("Unloaded 2 Ollama models"));

        TestHttpServer gone;
        gone.close(); // nothing listens: nothing to report but the optimal line
        AppState alone(system.environment(gone.url()));
        alone.unloadAIModels();
        QTRY_COMPARE(alone.statusMessage(), QStringLiteral("Memory & VRAM optimal"));
    }

    // The inner block ends the first AppState before the second is made, as a restart would, so
    // the second can know the setting just from the entry on disk.
    void launchAtLoginRoundTrip()
    {
        {
            // Made without an environment, unlike in the process tests; init() has removed any
            // earlier entry, so the setting starts off.
            AppState state;
            QCOMPARE(state.launchAtLogin(), false);
            state.toggleLaunchAtLogin();
            QCOMPARE(state.launchAtLogin(), true);
            QCOMPARE(state.statusMessage(), QStringLiteral("Launch at login enabled"));
        }
        QFile entry(LoginItem::autostartFile());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The entry has to start the running program, here this test. The newline at the end makes
        // the whole value match and not just its beginning.
        const QByteArray exec =
            "Exec=" + LoginItem::execValue(QCoreApplication::applicationFilePath()).toUtf8() + "\n";
        QVERIFY(text.contains(exec));
        entry.close();

        AppState restarted;
        QCOMPARE(restarted.launchAtLogin(), true); // read back from the system at start
        restarted.toggleLaunchAtLogin();
        QCOMPARE(restarted.launchAtLogin(), false);
        QCOMPARE(restarted.statusMessage(), QStringLiteral("Launch at login disabled"));
        // Turning it off removes the file rather than marking it hidden.
        QVERIFY(!QFile::exists(LoginItem::autostartFile()));
    }

    void hiddenEntryCountsAsDisabled()
    {
        // init() removed the folder, and QFile does not create missing folders.
        QDir().mkpath(QFileInfo(LoginItem::autostartFile()).absolutePath());
        QFile entry(LoginItem::autostartFile());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // In a desktop entry Hidden=true means the same as a deleted file, so the entry being
        // there is not enough to count as enabled.
        entry.write("[Desktop Entry]\nType=Application\nExec=zentrova\nHidden=true\n");
        entry.close();
        QVERIFY(!LoginItem::isEnabled());
    }

    void refusedLaunchAtLoginKeepsTheState()
    {
        // A folder where the entry should go: the system refuses to write it.
        QVERIFY(QDir().mkpath(LoginItem::autostartFile() + QStringLiteral("/blocked")));
        AppState state;
        state.setLanguage(AppLanguage::pl);
        QSignalSpy spy(&state, &AppState::launchAtLoginChanged);
        state.toggleLaunchAtLogin();
        QVERIFY2(state.statusMessage().startsWith(QStringLiteral("Autostart: ")),
                 qPrintable(state.statusMessage()));
        // The prefix "Autostart: " has 11 characters, so a longer message carries a reason after
        // it.
        QVERIFY(state.statusMessage().size() > 11);
        // The setting did not change, so no change may be announced.
        QCOMPARE(spy.count(), 0);
    }

    void execValueQuotesOddPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // Even a path without odd characters is put in quotes.
        QTest::newRow("plain") << "/usr/bin/zentrova"
                               << "\"/usr/bin/zentrova\"";
        QTest::newRow("space") << "/opt/My Apps/zentrova"
                               << "\"/opt/My Apps/zentrova\"";
        // Two rules apply in turn: quoting puts a backslash before the quote and the dollar sign,
        // and the entry's string format doubles that backslash. Read without the C++ escapes, each
        // of the two characters has two backslashes before it.
        QTest::newRow("quote and dollar") << "/tmp/a\"$b/zentrova"
                                          << "\"/tmp/a\\\\\"\\\\$b/zentrova\"";
        // A single percent sign would begin a field code such as %f, so it is doubled.
        QTest::newRow("percent") << "/tmp/100%/zentrova"
                                 << "\"/tmp/100%%/zentrova\"";
    }
    void execValueQuotesOddPaths()
    {
        QFETCH(QString, path);
        QTEST(LoginItem::execValue(path), "exec");
    }
};

// The timers, the HTTP servers and the worker's reports need an event loop but no display.
QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
