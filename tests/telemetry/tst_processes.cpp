#include "MemoryRelief.h"
#include "SystemTelemetry.h"
#include "linux/ProcessScanner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

// A /proc tree written by the test. Its pids are made up: nothing may ever signal them.
class FakeProc {
public:
    FakeProc() { QDir(m_dir.path()).mkpath(QStringLiteral("proc/self")); }

    void process(int pid, qint64 residentKb, const QByteArray& exeLink = {},
                 const QByteArray& cmdline = {}, const QByteArray& comm = {})
    {
        const QString dir = QStringLiteral("proc/%1").arg(pid);
        QDir(m_dir.path()).mkpath(dir);
        if (residentKb >= 0) {
            const qint64 pages = residentKb * 1024 / sysconf(_SC_PAGESIZE);
            write(dir + QStringLiteral("/statm"),
                  "90000 " + QByteArray::number(pages) + " 300 10 0 500 0\n");
        }
        if (!exeLink.isEmpty())
            QVERIFY(::symlink(exeLink.constData(), QFile::encodeName(m_dir.filePath(
                                                       dir + QStringLiteral("/exe")))) == 0);
        write(dir + QStringLiteral("/cmdline"), cmdline);
        write(dir + QStringLiteral("/comm"), comm);
    }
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
        row("/opt/code/ollama/chrome", "AI / LLM", "cpu.fill", "Ollama / LLM Runner");
        row("/home/u/mlx-env/bin/python3", "AI / LLM", "cpu.fill", "Ollama / LLM Runner");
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

    void derivedFigures_data()
    {
        QTest::addColumn<double>("memMB");
        QTest::addColumn<HogSeverity>("severity");
        QTest::addColumn<QString>("statusIcon");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("40") << 40.0 << HogSeverity::normal << "bolt.fill"
                            << "40 MB";
        QTest::newRow("511.99") << 511.99 << HogSeverity::normal << "bolt.fill"
                                << "512 MB";
        QTest::newRow("512") << 512.0 << HogSeverity::elevated << "exclamationmark.triangle.fill"
                             << "512 MB";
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
        proc.process(101, 40 * 1024, "/usr/bin/exact40");
        proc.process(102, 40 * 1024 - sysconf(_SC_PAGESIZE) / 1024, "/usr/bin/just-below");
        proc.process(103, 50 * 1024, "/usr/bin/first-equal");
        proc.process(104, 50 * 1024, "/usr/bin/second-equal");
        proc.process(105, 45 * 1024, {},
                     QByteArray("/usr/lib/firefox/firefox\0-contentproc\0", 39));
        proc.process(106, 44 * 1024, {}, {}, "kthreadish\n");
        proc.process(107, -1, "/usr/bin/vanished"); // gone before its statm was read
        proc.process(108, 43 * 1024, "/usr/bin/thing (deleted)");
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

        QCOMPARE(SystemTelemetry::shared().fetchTopProcesses(3, proc.root()).size(), 3);
        QVERIFY(SystemTelemetry::shared().fetchTopProcesses(0, proc.root()).isEmpty());
        QVERIFY(SystemTelemetry::shared().fetchTopProcesses(5, "/does/not/exist").isEmpty());
    }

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

    void killSendsTheRightSignal_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << false << int(SIGTERM);
        QTest::newRow("KILL") << true << int(SIGKILL);
    }
    void killSendsTheRightSignal()
    {
        QFETCH(bool, force);
        QFETCH(int, signal);
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        QVERIFY(SystemTelemetry::shared().killProcess(pid, force));
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal); // QProcess reports the terminating signal here

        QVERIFY(!SystemTelemetry::shared().killProcess(pid, force)); // reaped: no such process
    }

    void runnerRules_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<bool>("isRunner");
        auto row = [](const char* name, const char* c, const char* a, bool prot, bool runner) {
            QTest::newRow(name) << QString::fromUtf8(c) << QString::fromUtf8(a) << prot << runner;
        };
        row("llama-server", "/opt/llama-server", "/opt/llama-server -m x", false, true);
        row("runner in arguments only", "/usr/bin/worker", "worker /home/u/.ollama/runners/cuda",
            false, true);
        row("python with mlx_lm", "/usr/bin/python3", "python3 -m mlx_lm.server", false, true);
        row("python with other work", "/usr/bin/python3", "python3 manage.py runserver", false,
            false);
        row("terminal path", "/opt/terminal/llama-server", "llama-server", true, true);
        row("our own", "/usr/bin/zentrova", "zentrova --watch", true, false);
        row("gemini in arguments", "/usr/bin/node", "node gemini vllm", true, true);
        row("/system/ prefix", "/system/bin/vllm", "vllm", true, true);
        row("plain program", "/usr/bin/vim", "vim notes.txt", false, false);
    }
    void runnerRules()
    {
        QFETCH(QString, command);
        QFETCH(QString, arguments);
        QTEST(MemoryRelief::isProtected(command, arguments), "isProtected");
        QTEST(MemoryRelief::isRunner(command, arguments), "isRunner");
    }

    // Real processes with crafted names: only the runners end, protected ones survive.
    void killsRealRunnersOnly()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("terminal")));
        auto copy = [&](const QString& from, const QString& to) {
            const QString path = dir.filePath(to);
            QVERIFY(QFile::copy(from, path));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        };
        copy(QStringLiteral("/bin/sleep"), QStringLiteral("llama-server"));
        copy(QStringLiteral("/bin/sleep"), QStringLiteral("terminal/llama-server"));
        copy(QStringLiteral("/bin/dash"), QStringLiteral("python3"));
        copy(QStringLiteral("/bin/dash"), QStringLiteral("worker"));
        const QString loop = QStringLiteral("while :; do sleep 0.2; done");

        struct Child {
            QString program;
            QStringList arguments;
            bool runner;
        };
        const QList<Child> children{
            {dir.filePath(QStringLiteral("llama-server")), {QStringLiteral("30")}, true},
            {dir.filePath(QStringLiteral("terminal/llama-server")), {QStringLiteral("30")}, false},
            {dir.filePath(QStringLiteral("python3")),
             {QStringLiteral("-c"), loop, QStringLiteral("mlx_lm")},
             true},
            {dir.filePath(QStringLiteral("python3")),
             {QStringLiteral("-c"), loop, QStringLiteral("webapp")},
             false},
            {dir.filePath(QStringLiteral("worker")),
             {QStringLiteral("-c"), loop, QStringLiteral("/home/u/.ollama/runners/cuda")},
             true},
        };
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const Child& child : children) {
            auto process = std::make_unique<QProcess>();
            process->start(child.program, child.arguments);
            QVERIFY2(process->waitForStarted(), qPrintable(child.program));
            processes.push_back(std::move(process));
        }
        QTest::qWait(100); // let each exec finish so /proc shows the final names

        QStringList killed = SystemTelemetry::shared().killHangingMetalRunners();
        killed.sort();
        QCOMPARE(killed, (QStringList{QStringLiteral("llama-server"), QStringLiteral("python3"),
                                      QStringLiteral("worker")}));
        for (size_t i = 0; i < processes.size(); ++i) {
            const bool ended = processes[i]->waitForFinished(children[int(i)].runner ? 3000 : 200);
            QVERIFY2(ended == children[int(i)].runner,
                     qPrintable(children[int(i)].arguments.join(u' ')));
        }
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
