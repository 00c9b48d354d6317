/*
 * Checks the process side: listing heavy processes, sorting them into categories and roles, and
 * ending them by signal. Rule tables call ProcessClassifier and MemoryRelief with plain strings.
 * The edge-case scan gives fetchTopProcesses a FakeProc tree, so sizes, names and ties are known.
 * The kill tests start real children, read their start time from /proc and hand both pid and start
 * time to killProcess, because a pid alone may have passed to another program. The sweep tests run
 * killHangingMetalRunners on real children too, once through the live table and once through a
 * fake one that carries their pids.
 */
#include "MemoryRelief.h"
#include "SystemTelemetry.h"
#include "linux/ProcessScanner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

// A /proc tree written by the test. Its pids are made up: nothing may ever signal them.
class FakeProc {
public:
    // proc/self puts an entry that is no pid among the pids; the expected lists have no row for
    // it.
    FakeProc() { QDir(m_dir.path()).mkpath(QStringLiteral("proc/self")); }

    // Writes one process folder. A negative residentKb leaves statm out, and an empty exeLink or
    // stat leaves out that entry, while cmdline and comm are written even when empty. A failing
    // QVERIFY in here only leaves this helper: the test is marked as failed but its caller carries
    // on.
    void process(int pid, qint64 residentKb, const QByteArray& exeLink = {},
                 const QByteArray& cmdline = {}, const QByteArray& comm = {},
                 const QByteArray& stat = {})
    {
        const QString dir = QStringLiteral("proc/%1").arg(pid);
        QDir(m_dir.path()).mkpath(dir);
        if (residentKb >= 0) {
            // statm counts pages, so 80 MB become 81920 * 1024 / 4096 = 20480 with pages of 4 kB.
            // The division drops any remainder, so sizes should be whole pages.
            const qint64 pages = residentKb * 1024 / sysconf(_SC_PAGESIZE);
            write(dir + QStringLiteral("/statm"),
                  "90000 " + QByteArray::number(pages) + " 300 10 0 500 0\n");
        }
        // The link's target need not exist, so any path can be shown as the executable without
        // creating a program.
        if (!exeLink.isEmpty())
            QVERIFY(::symlink(exeLink.constData(), QFile::encodeName(m_dir.filePath(
                                                       dir + QStringLiteral("/exe")))) == 0);
        write(dir + QStringLiteral("/cmdline"), cmdline);
        write(dir + QStringLiteral("/comm"), comm);
        if (!stat.isEmpty())
            write(dir + QStringLiteral("/stat"), stat);
    }
    // Path to pass as the scan's root. The tree behind it exists only as long as this object
    // lives.
    [[nodiscard]] QByteArray root() const { return QFile::encodeName(m_dir.path()); }

private:
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir m_dir;
};

// Builds a stat line whose start time sits in field 22, where the kernel puts it: pid and name are
// two fields, the fixed text after them fills fields 3 to 21.
QByteArray statWithStart(qint64 pid, std::uint64_t startTime)
{
    return QByteArray::number(pid) + " (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
           QByteArray::number(qulonglong(startTime)) + " 0 0\n";
}

// Joins both names, so one list comparison checks file names, display names and order together.
QString nameOf(const ProcessHog& hog)
{
    return hog.name + u'|' + hog.displayName;
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void categorize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("displayName");
        auto row = [](const char* path, const char* category, const char* icon, const char* name) {
            QTest::newRow(path) << QString::fromUtf8(path) << QString::fromUtf8(category)
                                << QString::fromUtf8(icon) << QString::fromUtf8(name);
        };
        row("/usr/local/bin/ollama", "AI / LLM", "cpu.fill", "Ollama / LLM Runner");
        // Words of several categories occur in this path; the AI rule wins, even over the file
        // name chrome.
        row("/opt/code/ollama/chrome", "AI / LLM", "cpu.fill", "Ollama / LLM Runner");
        row("/home/u/mlx-env/bin/python3", "AI / LLM", "cpu.fill", "Ollama / LLM Runner");
        // The letters arc occur only inside Search, yet the row expects the Arc browser: a match
        // may fall in the middle of a word.
        row("/usr/libexec/SearchPartyUserAgent", "Browser", "globe", "Arc Browser");
        row("/opt/Google Chrome/Google Chrome", "Browser", "globe", "Google Chrome");
        row("/usr/bin/safari", "Browser", "safari.fill", "Safari");
        row("/usr/bin/dockerd", "DevOps", "shippingbox.fill", "Docker Engine");
        row("/usr/share/code/code", "Development", "chevron.left.forwardslash.chevron.right",
            "VS Code");
        row("/opt/app/electron", "Development", "chevron.left.forwardslash.chevron.right",
            "VS Code");
        row("/snap/spotify/Spotify", "Media", "music.note", "Spotify");
        row("/opt/Telegram/Telegram", "Chat", "message.fill", "Telegram");
        // No rule applies here, so the catch-all category shows the file name itself.
        row("/usr/bin/gnome-shell", "System / App", "bolt.fill", "gnome-shell");
    }
    void categorize()
    {
        QFETCH(QString, path);
        const ProcessCategory c =
            ProcessClassifier::categorize(path, path.mid(path.lastIndexOf(u'/') + 1));
        QTEST(c.category, "category");
        QTEST(c.icon, "icon");
        QTEST(c.displayName, "displayName");
    }

    // Roles are decided by the whole file name, not by a prefix: gdm3 has one, gdmap has none.
    // gnome-session-b is gnome-session-binary cut to 15 characters, the length at which the kernel
    // cuts a name in comm.
    void sessionRole_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<SessionRole>("role");
        const auto session = SessionRole::session;
        const auto none = SessionRole::none;
        auto row = [](const char* name, SessionRole role) {
            QTest::newRow(name) << QString::fromUtf8(name) << role;
        };
        // The shells and compositors, session and display managers, init and bus.
        for (const char* name : {"gnome-shell",
                                 "mutter",
                                 "kwin_x11",
                                 "kwin_wayland",
                                 "kwin_wayland_wrapper",
                                 "plasmashell",
                                 "xfwm4",
                                 "xfce4-panel",
                                 "xfce4-session",
                                 "xfdesktop",
                                 "Xorg",
                                 "Xwayland",
                                 "gnome-session-binary",
                                 "gnome-session-ctl",
                                 "gnome-session-b",
                                 "ksmserver",
                                 "gdm",
                                 "gdm3",
                                 "gdm-wayland-session",
                                 "gdm-x-session",
                                 "gdm-session-worker",
                                 "sddm",
                                 "sddm-helper",
                                 "sddm-greeter",
                                 "lightdm",
                                 "systemd",
                                 "dbus-daemon",
                                 "dbus-broker",
                                 "dbus-broker-launch"})
            row(name, session);
        for (const char* name :
             {"pipewire", "pipewire-pulse", "pipewire-media-session", "wireplumber", "pulseaudio"})
            row(name, SessionRole::sound);
        row("zentrova", SessionRole::self);
        // Look-alikes: helpers named after a protected program end nothing but themselves.
        for (const char* name :
             {"gnome-shell-calendar-server", "gnome-shell-portal-helper", "mutter-x11-frames",
              "plasmashell-helper", "xfce4-panel-profiles", "xfwm4-settings", "xfdesktop-settings",
              "systemd-journald", "systemd-logind", "dbus-run-session", "dbus-launch", "gdmap",
              "kwin", "pipewire-test", "pulseaudio-equalizer", "zentrova-agent", "Xvfb", "firefox",
              ""})
            row(name, none);
    }
    void sessionRole()
    {
        QFETCH(QString, fileName);
        QTEST(ProcessClassifier::sessionRole(fileName), "role");
        // A listed process answers for its file name, not its friendly name.
        ProcessHog hog;
        hog.name = fileName;
        hog.displayName = QStringLiteral("Something else");
        QTEST(hog.sessionRole(), "role");
    }

    // Severity changes at 512 and 1536 MB, the unit at 1024 MB, and each limit belongs to the
    // upper side.
    void derivedFigures_data()
    {
        QTest::addColumn<double>("memMB");
        QTest::addColumn<HogSeverity>("severity");
        QTest::addColumn<QString>("statusIcon");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("40") << 40.0 << HogSeverity::normal << "bolt.fill"
                            << "40 MB";
        // Shown as 512 MB but still normal: the severity comes from the exact value, not from the
        // rounded text.
        QTest::newRow("511.99") << 511.99 << HogSeverity::normal << "bolt.fill"
                                << "512 MB";
        QTest::newRow("512") << 512.0 << HogSeverity::elevated << "exclamationmark.triangle.fill"
                             << "512 MB";
        // The unit is chosen before rounding, so 1023.6 becomes 1024 MB and not 1.00 GB.
        QTest::newRow("1023.6") << 1023.6 << HogSeverity::elevated
                                << "exclamationmark.triangle.fill"
                                << "1024 MB";
        QTest::newRow("1024") << 1024.0 << HogSeverity::elevated << "exclamationmark.triangle.fill"
                              << "1.00 GB";
        QTest::newRow("1536") << 1536.0 << HogSeverity::critical << "flame.fill"
                              << "1.50 GB";
    }
    void derivedFigures()
    {
        QFETCH(double, memMB);
        const ProcessHog hog{1,     QStringLiteral("x"),         QStringLiteral("x"),
                             memMB, QStringLiteral("bolt.fill"), QStringLiteral("System / App")};
        QTEST(hog.severity(), "severity");
        QTEST(hog.statusIcon(), "statusIcon");
        QTEST(hog.formattedMem(), "formatted");
    }

    void scanEdgeCases()
    {
        FakeProc proc;
        proc.process(100, 80 * 1024, "/opt/Google Chrome/Google Chrome");
        // Exactly 40 MB still counts as heavy; the next process is one page smaller and has to be
        // missing.
        proc.process(101, 40 * 1024, "/usr/bin/exact40");
        proc.process(102, 40 * 1024 - sysconf(_SC_PAGESIZE) / 1024, "/usr/bin/just-below");
        // Two processes of equal size: the list is expected to put the lower pid first.
        proc.process(103, 50 * 1024, "/usr/bin/first-equal");
        proc.process(104, 50 * 1024, "/usr/bin/second-equal");
        // Without an exe link the name comes from the first argument, up to the first NUL and
        // after the last slash. The length is passed explicitly because the text contains NULs, at
        // which QByteArray would otherwise stop.
        proc.process(105, 45 * 1024, {},
                     QByteArray("/usr/lib/firefox/firefox\0-contentproc\0", 39));
        // Without exe link and arguments the name comes from comm, minus its line end.
        proc.process(106, 44 * 1024, {}, {}, "kthreadish\n");
        proc.process(107, -1, "/usr/bin/vanished"); // gone before its statm was read
        // The kernel adds this suffix to the link of an executable that has been removed; the name
        // is expected without it.
        proc.process(108, 43 * 1024, "/usr/bin/thing (deleted)");
        // Each of the two invalid bytes becomes one replacement character, and the blank in the
        // name doesn't end it: only the NUL does.
        proc.process(109, 42 * 1024, {}, QByteArray("/tmp/\xff\xfe odd\0arg\0", 15));

        const QList<ProcessHog> hogs =
            SystemTelemetry::shared().fetchTopProcesses(100, proc.root());
        QStringList names;
        for (const ProcessHog& hog : hogs)
            names.append(nameOf(hog));
        QCOMPARE(names, (QStringList{
                            QStringLiteral("Google Chrome|Google Chrome"),
                            QStringLiteral("first-equal|first-equal"),
                            QStringLiteral("second-equal|second-equal"),
                            QStringLiteral("firefox|firefox"),
                            QStringLiteral("kthreadish|kthreadish"),
                            QStringLiteral("thing|thing"),
                            QString::fromUtf8("\uFFFD\uFFFD odd|\uFFFD\uFFFD odd"),
                            QStringLiteral("exact40|exact40"),
                        }));
        QCOMPARE(hogs.first().id, 100);
        QCOMPARE(hogs.first().memMB, 80.0);
        QCOMPARE(hogs.last().memMB, 40.0);

        // The limit cuts the list; a limit of 0 and a root that doesn't exist give an empty list.
        QCOMPARE(SystemTelemetry::shared().fetchTopProcesses(3, proc.root()).size(), 3);
        QVERIFY(SystemTelemetry::shared().fetchTopProcesses(0, proc.root()).isEmpty());
        QVERIFY(SystemTelemetry::shared().fetchTopProcesses(5, "/does/not/exist").isEmpty());
    }

    // Reads the live table, whose contents are unknown, so only the limit and the falling order
    // can be checked. A list of none or one passes without entering the loop.
    void thisMachineListsItsOwnHeavyProcesses()
    {
        const QList<ProcessHog> hogs = SystemTelemetry::shared().fetchTopProcesses(5);
        QVERIFY(hogs.size() <= 5);
        for (qsizetype i = 1; i < hogs.size(); ++i)
            QVERIFY(hogs[i - 1].memMB >= hogs[i].memMB);
    }

    // Scans keep statm files open between ticks: an ended process must drop out all the same.
    void repeatedScansFollowTheProcessTable()
    {
        // The threshold of 0 matters: a sleeping child is far too small for the 40 MB list.
        auto listed = [](qint64 pid) {
            const auto all = ProcessScanner::heavyProcesses("/", 0);
            return std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.pid == pid; });
        };
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        QVERIFY(listed(child.processId()));
        QVERIFY(listed(child.processId()));
        child.kill();
        QVERIFY(child.waitForFinished(3000));
        QVERIFY(!listed(child.processId()));

        QProcess next;
        next.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(next.waitForStarted());
        QVERIFY(listed(next.processId()));
        next.kill();
        next.waitForFinished(3000);
    }

    void startTimeFromStat_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<qint64>("startTime"); // -1: none
        // Continues a stat line from field 7, so the prefix has to supply fields 1 to 6; 987654
        // then lands in field 22, the start time.
        const QByteArray tail = " 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 987654 9000000 300\n";
        QTest::newRow("plain") << "4242 (sleep) S 1 4242 4242" + tail << qint64(987654);
        QTest::newRow("name with spaces and parentheses")
            << "77 (a) b (c) S 1 77 77" + tail << qint64(987654);
        // The name itself contains a closing parenthesis and false fields. Counting from the first
        // parenthesis, field 22 would be the 0 after 120; counting from the last one it is 987654.
        QTest::newRow("name that looks like fields")
            << "77 (x) S 1 2 3 4 5 6 7 8 9 10) R 1 77 77" + tail << qint64(987654);
        QTest::newRow("cut short") << QByteArray("77 (sleep) S 1 77 77 0 -1") << qint64(-1);
        QTest::newRow("no closing parenthesis") << "77 (sleep S 1 77 77" + tail << qint64(-1);
        // The x stands in field 22, after a state and the numbers 1 to 18 in fields 3 to 21.
        QTest::newRow("not a number") << QByteArray("77 (s) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 "
                                                    "15 16 17 18 x 20\n")
                                      << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void startTimeFromStat()
    {
        QFETCH(QByteArray, stat);
        QFETCH(qint64, startTime);
        const auto parsed =
            ProcessScanner::parseStartTime(std::string_view(stat.constData(), size_t(stat.size())));
        QCOMPARE(parsed.has_value(), startTime >= 0);
        if (startTime >= 0)
            QCOMPARE(qint64(*parsed), startTime);
    }

    void killSendsTheRightSignal_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << false << int(SIGTERM);
        QTest::newRow("KILL") << true << int(SIGKILL);
    }
    // Uses pid and start time together, as a listed row would. After the signal, waitForFinished
    // also reaps the child, which removes the pid from the table and sets up the second call.
    void killSendsTheRightSignal()
    {
        QFETCH(bool, force);
        QFETCH(int, signal);
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto startTime = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(startTime && *startTime > 0);
        QCOMPARE(SystemTelemetry::shared().killProcess(pid, force, *startTime),
                 KillOutcome::delivered);
        QVERIFY(child.waitForFinished(5000));
        // A process ended by a signal counts as crashed for QProcess, whether by TERM or KILL.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal); // QProcess reports the terminating signal here

        // reaped: no such process
        QCOMPARE(SystemTelemetry::shared().killProcess(pid, force, *startTime),
                 KillOutcome::failed);
    }

    // The pid of a listed process that ended may belong to another program at the click.
    void killLeavesAProcessThatTookThePid_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("TERM") << false;
        QTest::newRow("KILL") << true;
    }
    // Two wrong start times are tried on a live child, one tick early and 0. Both must give
    // alreadyEnded and send nothing; 0 isn't a way to skip the check.
    void killLeavesAProcessThatTookThePid()
    {
        QFETCH(bool, force);
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto startTime = ProcessScanner::startTimeOf("/", pid);
        QVERIFY(startTime);
        // As if the listed process had started earlier: this one only took its pid.
        QCOMPARE(SystemTelemetry::shared().killProcess(pid, force, *startTime - 1),
                 KillOutcome::alreadyEnded);
        QCOMPARE(SystemTelemetry::shared().killProcess(pid, force, 0), KillOutcome::alreadyEnded);
        // A timeout is the wanted result: had a signal arrived, the child would have ended within
        // the 300 ms.
        QVERIFY(!child.waitForFinished(300));
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        child.waitForFinished(3000);
    }

    // killProcess compares the start time it is given with the live one, so the value in a scanned
    // row has to equal what startTimeOf reads for the same pid.
    void listedRowsCarryTheirStartTime()
    {
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        const auto all = ProcessScanner::heavyProcesses("/", 0);
        const auto row =
            std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.pid == pid; });
        QVERIFY(row != all.end());
        QCOMPARE(std::optional(row->startTime), ProcessScanner::startTimeOf("/", pid));
        child.kill();
        child.waitForFinished(3000);
    }

    // The two verdicts are independent: a command can be both a runner and protected, and the
    // sweep then leaves it alone. Rows give the executable path, the argument list and the working
    // folder, which together decide whether a program runs a model or only mentions one.
    void runnerRules_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<bool>("isRunner");
        auto row = [](const char* name, const char* command,
                      std::initializer_list<const char*> argv, const char* cwd, bool prot,
                      bool runner) {
            QStringList arguments;
            for (const char* argument : argv)
                arguments.append(QString::fromUtf8(argument));
            QTest::newRow(name) << QString::fromUtf8(command) << arguments << QString::fromUtf8(cwd)
                                << prot << runner;
        };
        // Real runner shapes.
        row("ollama_llama_server", "/usr/lib/ollama/ollama_llama_server",
            {"ollama_llama_server", "--model", "/m/blob"}, "/", false, true);
        row("llama-server -m", "/opt/llama.cpp/build/bin/llama-server",
            {"./llama-server", "-m", "qwen.gguf", "--port", "8080"}, "/opt/llama.cpp", false, true);
        row("python3 -m mlx_lm.server", "/usr/bin/python3.11",
            {"python3", "-m", "mlx_lm.server", "--model", "x"}, "/home/u", false, true);
        // Bundled short options: m comes last, so the next argument is the module, and a part of
        // the vllm package counts like the package itself.
        row("python -um bundled", "/usr/bin/python3.11", {"python", "-um", "vllm.entrypoints"}, "/",
            false, true);
        // The relative script counts through its working folder: main.py in ComfyUI is a runner,
        // main.py in /home/u/app further down is not.
        row("python main.py in ComfyUI", "/home/u/ComfyUI/venv/bin/python3.11",
            {"python", "main.py", "--listen"}, "/home/u/ComfyUI", false, true);
        row("python absolute ComfyUI script", "/usr/bin/python3.11",
            {"python3", "-u", "/srv/comfyui/main.py"}, "/", false, true);
        row("ollama runner in its folder", "/home/u/.ollama/runners/cuda_v12/ollama_llama_server",
            {"/home/u/.ollama/runners/cuda_v12/ollama_llama_server", "--model", "m"}, "/", false,
            true);
        row("other program in .ollama/runners", "/home/u/.ollama/runners/cpu/runner", {"runner"},
            "/", false, true);
        // Programs that only mention a runner in their arguments.
        row("vim on a whisper.cpp file", "/usr/bin/vim.basic", {"vim", "whisper.cpp/NOTES.md"},
            "/home/u", false, false);
        row("tail of a llama-server log", "/usr/bin/tail", {"tail", "-f", "llama-server.log"},
            "/home/u", false, false);
        row("script around vllm", "/usr/bin/script", {"script", "-c", "vllm serve x", "log"},
            "/home/u", false, false);
        row("tmux session named vllm-bench", "/usr/bin/tmux",
            {"tmux", "new-session", "-s", "vllm-bench"}, "/home/u", false, false);
        row("less of .ollama/runners", "/usr/bin/less", {"less", "/home/u/.ollama/runners/log"},
            "/", false, false);
        // What follows -c is code, and mentioning a module there doesn't start its server.
        row("python -c mentioning mlx_lm", "/usr/bin/python3.11",
            {"python3", "-c", "import mlx_lm"}, "/", false, false);
        row("python script elsewhere", "/usr/bin/python3.11",
            {"python3", "manage.py", "runserver", "vllm"}, "/srv/web", false, false);
        row("python main.py outside ComfyUI", "/usr/bin/python3.11", {"python", "main.py"},
            "/home/u/app", false, false);
        // -W takes a value, so ignore isn't the script; serve.py is, and its folder's name doesn't
        // make it a runner.
        row("python -W then script in a vllm folder", "/usr/bin/python3.11",
            {"python3", "-W", "ignore", "/opt/vllm/serve.py"}, "/", false, false);
        // A workload's name in a folder elsewhere on the path is the user's own business.
        row("python plot.py in notes-vllm", "/usr/bin/python3.11", {"python3", "plot.py"},
            "/home/u/notes-vllm", false, false);
        // Even a folder named exactly vllm doesn't make a script in it a runner.
        row("python setup.py in a vllm checkout", "/usr/bin/python3.11", {"python3", "setup.py"},
            "/home/u/src/vllm", false, false);
        // main.py counts directly in ComfyUI, but not in a folder below it.
        row("python main.py in a folder under ComfyUI", "/usr/bin/python3.11",
            {"python3", "main.py"}, "/home/u/ComfyUI/custom_nodes/tool", false, false);
        // The package name is compared up to the dot: vllm_notes isn't vllm.
        row("python -m a package named after a workload", "/usr/bin/python3.11",
            {"python3", "-m", "vllm_notes.plot"}, "/", false, false);
        // The workloads' console scripts: the kernel runs them as `python3 <script> ...`.
        row("vllm console script", "/usr/bin/python3.11",
            {"/home/u/.venv/bin/python3", "/home/u/.venv/bin/vllm", "serve", "m"}, "/", false,
            true);
        row("mlx_lm.server console script", "/usr/bin/python3.11",
            {"python3", "/home/u/.local/bin/mlx_lm.server", "--model", "m"}, "/", false, true);
        row("python -m llama_cpp.server", "/usr/bin/python3.11",
            {"python3", "-m", "llama_cpp.server"}, "/", false, true);
        // The protected list still holds.
        row("terminal path", "/opt/terminal/llama-server", {"llama-server"}, "/", true, true);
        row("our own", "/usr/bin/zentrova", {"zentrova", "--watch"}, "/", true, false);
        // A word in the arguments is enough to protect a command that is a runner by its name.
        row("gemini in arguments", "/usr/bin/vllm", {"vllm", "serve", "gemini"}, "/", true, true);
        row("/usr/libexec/ prefix", "/usr/libexec/vllm", {"vllm"}, "/", true, true);
    }
    void runnerRules()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, argv);
        QFETCH(QString, cwd);
        // isProtected gets lower-case text with the arguments joined by blanks, while isRunner
        // gets path, list and folder as written, since joining would lose where an argument ends.
        QTEST(MemoryRelief::isProtected(command.toLower(), argv.join(u' ').toLower()),
              "isProtected");
        QTEST(MemoryRelief::isRunner({command, argv, cwd}), "isRunner");
    }

    // Real processes with crafted names: only the runners end; editors, pagers, terminal
    // sessions and protected ones survive.
    void killsRealRunnersOnly()
    {
        QTemporaryDir dir;
        for (const char* sub :
             {"terminal", "ComfyUI", "home/.ollama/runners/cuda_v12", "notes-vllm", "vllm"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromUtf8(sub)));
        // Each child needs its own path in /proc. Programs are copied rather than linked, because
        // the exe link of a process started through a symlink shows the target.
        auto copy = [&](const QString& from, const QString& to) {
            const QString path = dir.filePath(to);
            QVERIFY(QFile::copy(from, path));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        };
        copy(QStringLiteral("/bin/sleep"), QStringLiteral("llama-server"));
        copy(QStringLiteral("/bin/sleep"), QStringLiteral("terminal/llama-server"));
        copy(QStringLiteral("/bin/sleep"),
             QStringLiteral("home/.ollama/runners/cuda_v12/ollama_llama_server"));
        // Copies of the shell run a script file or a -c text under the borrowed names, so no
        // editor or Python is needed.
        for (const char* shell : {"python3", "vim", "tail", "tmux"})
            copy(QStringLiteral("/bin/dash"), QString::fromUtf8(shell));
        // The endless loop keeps the shell itself alive. A shell given one final command may
        // replace itself with it, and /proc would then show sleep.
        const QString loop = QStringLiteral("while :; do sleep 0.2; done");
        // The user's own scripts in folders named after a workload, and ComfyUI's entry point.
        for (const char* path : {"ComfyUI/main.py", "notes-vllm/plot.py", "vllm/setup.py"}) {
            QFile script(dir.filePath(QString::fromUtf8(path)));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(loop.toUtf8() + '\n');
            script.close();
        }

        // One process to start; an empty cwd keeps the test's own folder, and runner is the
        // expected verdict, true for those the sweep has to end.
        struct Child {
            QString program;
            QStringList arguments;
            QString cwd;
            bool runner;
        };
        const QString comfy = dir.filePath(QStringLiteral("ComfyUI"));
        // Three entries are runners. The terminal folder makes one of the llama-server copies
        // protected, and the word after each loop is only an argument that mentions a workload.
        const QList<Child> children{
            {dir.filePath(QStringLiteral("llama-server")), {QStringLiteral("30")}, {}, true},
            {dir.filePath(QStringLiteral("terminal/llama-server")),
             {QStringLiteral("30")},
             {},
             false},
            {dir.filePath(QStringLiteral("home/.ollama/runners/cuda_v12/ollama_llama_server")),
             {QStringLiteral("30")},
             {},
             true},
            {dir.filePath(QStringLiteral("python3")), {QStringLiteral("main.py")}, comfy, true},
            {dir.filePath(QStringLiteral("python3")),
             {QStringLiteral("plot.py")},
             dir.filePath(QStringLiteral("notes-vllm")),
             false},
            {dir.filePath(QStringLiteral("python3")),
             {QStringLiteral("setup.py")},
             dir.filePath(QStringLiteral("vllm")),
             false},
            {dir.filePath(QStringLiteral("python3")),
             {QStringLiteral("-c"), loop, QStringLiteral("mlx_lm")},
             {},
             false},
            {dir.filePath(QStringLiteral("vim")),
             {QStringLiteral("-c"), loop, QStringLiteral("whisper.cpp/NOTES.md")},
             {},
             false},
            {dir.filePath(QStringLiteral("tail")),
             {QStringLiteral("-c"), loop, QStringLiteral("llama-server.log")},
             {},
             false},
            {dir.filePath(QStringLiteral("tmux")),
             {QStringLiteral("-c"), loop, QStringLiteral("vllm-bench")},
             {},
             false},
        };
        // QProcess can't be copied or moved, so the vector holds pointers, in the same order as
        // children.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const Child& child : children) {
            auto process = std::make_unique<QProcess>();
            if (!child.cwd.isEmpty())
                process->setWorkingDirectory(child.cwd);
            process->start(child.program, child.arguments);
            QVERIFY2(process->waitForStarted(), qPrintable(child.program));
            processes.push_back(std::move(process));
        }
        QTest::qWait(100); // let each exec finish so /proc shows the final names

        // Without a root the sweep works on the live table, where the children are. A runner
        // already active on the machine would be in its reach too, and the exact list below would
        // no longer hold.
        QStringList killed = SystemTelemetry::shared().killHangingMetalRunners();
        killed.sort();
        QCOMPARE(killed,
                 (QStringList{QStringLiteral("llama-server"), QStringLiteral("ollama_llama_server"),
                              QStringLiteral("python3")}));
        for (size_t i = 0; i < processes.size(); ++i) {
            const Child& child = children[qsizetype(i)];
            // Runners get up to 3 seconds to end. For the others the 200 ms should run out, which
            // gives false and matches runner.
            const bool ended = processes[i]->waitForFinished(child.runner ? 3000 : 200);
            QVERIFY2(ended == child.runner,
                     qPrintable(child.program + u' ' + child.arguments.join(u' ')));
        }
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    // The sweep signals a runner only while it is the process the scan saw, and reports only
    // what it really signalled.
    void sweepLeavesAProcessThatTookThePid()
    {
        QProcess taken;
        QProcess listed;
        for (QProcess* child : {&taken, &listed}) {
            child->start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
            QVERIFY(child->waitForStarted());
        }
        // Unlike in the scan test, this tree carries pids of live children, and one of them does
        // get a signal. It decides what the scan sees, while the check before the signal looks at
        // the real process.
        FakeProc proc;
        const auto tookThePid = qint32(taken.processId());
        const auto stillListed = qint32(listed.processId());
        const auto takenStart = ProcessScanner::startTimeOf("/", tookThePid);
        const auto listedStart = ProcessScanner::startTimeOf("/", stillListed);
        QVERIFY(takenStart && listedStart);
        // The scan saw a runner that has since ended; a sleep now has its pid.
        proc.process(tookThePid, 1024, "/opt/llama-server", QByteArray("llama-server\0-m\0x\0", 18),
                     {}, statWithStart(tookThePid, *takenStart - 1));
        // The start time matches the live process, so this one is signalled, though its real
        // program is sleep. Its 1 MB is far below the 40 MB of the heavy list, a limit the sweep
        // doesn't apply.
        proc.process(stillListed, 1024, "/opt/llama-server",
                     QByteArray("llama-server\0-m\0y\0", 18), {},
                     statWithStart(stillListed, *listedStart));

        const QStringList killed = SystemTelemetry::shared().killHangingMetalRunners(proc.root());
        // The name appears once: the runner whose pid was taken isn't reported.
        QCOMPARE(killed, QStringList{QStringLiteral("llama-server")});
        QVERIFY(listed.waitForFinished(3000));
        QVERIFY(!taken.waitForFinished(200));
        taken.kill();
        taken.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
