// What the app costs at rest and when the panel opens, in one run, each figure beside its
// target:
//  - the real app (the zentrova binary) on a private session bus with a status-notifier
//    watcher, as on a desktop: memory before the first opening, idle CPU with the panel
//    closed over the threads' scheduler times, the time an activation takes to build and
//    show the panel (first and second time), and memory after the panel was shown and
//    closed;
//  - the panel in this process: activation to its first frame, first and later openings;
//  - the process scan at 1000 processes beside spawning ps.
// The process table is grown with sleeping processes to the sizes the figures are given
// for. Runs its own Xvfb when there is no display and always its own session bus.
//
//   bench_panel [--idle-seconds=60] [--processes=300]
#include "AppState.h"
#include "CoffeeManager.h"
#include "LoadedPanelModule.h"
#include "ScanCost.h"
#include "SystemTelemetry.h"
#include "TestStatusNotifierWatcher.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Starts a program that prints one line when it is ready (Xvfb's display, dbus-daemon's
// address); returns that line, the process kept running in `process`.
QByteArray startWithLine(QProcess& process, const QString& program, const QStringList& args)
{
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return {};
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    return process.readLine().trimmed();
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Activation to the first frame of the panel, in milliseconds.
double openOnce(PanelViews& panel)
{
    QElapsedTimer timer;
    timer.start();
    bool swapped = false;
    panel.showPanelAt(QPoint(960, 0));
    QMetaObject::Connection c;
    if (QQuickWindow* window = quickWindow(panel.panelWindow()))
        c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    while (!swapped && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = msSince(timer);
    QObject::disconnect(c);
    return ms;
}

// Kilobytes of a field of /proc/PID/status ("VmRSS", "RssAnon", ...); -1 when unknown.
long statusKb(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long pssKb(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct CpuTimes {
    double scheduler = 0; // seconds on a CPU, summed over the threads (nanosecond counts)
    double ticks = 0;     // utime + stime of the process, in clock ticks turned to seconds
};

CpuTimes cpuTimes(qint64 pid)
{
    CpuTimes times;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            times.scheduler += double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are the 14th and 15th fields; the list starts at the 3rd.
        times.ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
                      double(sysconf(_SC_CLK_TCK));
    }
    return times;
}

struct Memory {
    double rssMb = -1;
    double anonMb = -1;
    double pssMb = -1;
};

Memory memoryOf(qint64 pid)
{
    return {double(statusKb(pid, "VmRSS")) / 1024, double(statusKb(pid, "RssAnon")) / 1024,
            double(pssKb(pid)) / 1024};
}

// The item's bus name and object path from what it registered with the watcher.
std::pair<QString, QString> itemAddress(const QString& registered)
{
    const qsizetype slash = registered.indexOf(u'/');
    if (slash < 0)
        return {registered, QStringLiteral("/StatusNotifierItem")};
    return {registered.left(slash), registered.mid(slash)};
}

// Calls Activate on the app's item the way a host does after a click; the reply comes when
// the app has handled it (built and shown, or hidden, the panel). Milliseconds, -1 on failure.
double activate(const QString& registered)
{
    const auto [service, path] = itemAddress(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << 960 << 0;
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    return reply.type() == QDBusMessage::ReplyMessage ? msSince(timer) : -1;
}

void row(const char* figure, const QString& measured, const char* target)
{
    std::printf("  %-58s %-22s %s\n", figure, qPrintable(measured), target);
}

QString number(double value, int decimals, const char* unit)
{
    return value < 0
               ? QStringLiteral("n/a")
               : QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(unit);
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 60;
    int processes = 300;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::max(1, atoi(argv[i] + 15));
        if (qstrncmp(argv[i], "--processes=", 12) == 0)
            processes = std::max(1, atoi(argv[i] + 12));
    }
    // The usual soft limit of a desktop session, which the app and its scan start from.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > 1024) {
        files.rlim_cur = 1024;
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }

    QProcess xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QByteArray display = startWithLine(
            xvfb, QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("1920x1080x24")});
        if (display.isEmpty()) {
            std::fputs("Xvfb did not start\n", stderr);
            return 1;
        }
        qputenv("DISPLAY", ":" + display);
    }
    QProcess bus;
    const QByteArray address =
        startWithLine(bus, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (address.isEmpty()) {
        std::fputs("dbus-daemon did not start\n", stderr);
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    // --- the panel in this process -------------------------------------------------------
    double inProcessFirst = 0;
    double inProcessLater = 0;
    {
        AppState state;
        // The first opening loads the module, as the app's does.
        QElapsedTimer loading;
        loading.start();
        const std::unique_ptr<PanelViews> panel = panelViewsFor(state, CoffeeManager::shared());
        inProcessFirst = msSince(loading) + openOnce(*panel);
        constexpr int openings = 20;
        for (int i = 0; i < openings; ++i) {
            panel->hidePanel();
            QTest::qWait(20);
            inProcessLater += openOnce(*panel);
        }
        inProcessLater /= openings;
        panel->hidePanel();
    }

    // --- the real app ----------------------------------------------------------------------
    ScanCost::Sleepers sleepers;
    sleepers.topUpTo(processes);
    const int tableAtRest = ScanCost::processCount();
    TestStatusNotifierWatcher watcher(QStringLiteral("bench-watcher"));
    if (!watcher.start()) {
        std::fputs("the status-notifier watcher could not take its name\n", stderr);
        return 1;
    }
    QTemporaryDir home;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(ZENTROVA_BINARY), {});
    if (!app.waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return !watcher.registeredItems().isEmpty(); }, 30000)) {
        std::fputs("the app did not register its item\n", stderr);
        return 1;
    }
    const qint64 pid = app.processId();
    const QString item = watcher.registeredItems().constFirst();
    QTest::qWait(5000); // start-up work and the first tick are over
    const Memory atRest = memoryOf(pid);

    const CpuTimes cpu0 = cpuTimes(pid);
    QTest::qWait(idleSeconds * 1000);
    const CpuTimes cpu1 = cpuTimes(pid);
    const double idleScheduler = (cpu1.scheduler - cpu0.scheduler) / idleSeconds * 100;
    const double idleTicks = (cpu1.ticks - cpu0.ticks) / idleSeconds * 100;

    const double firstOpening = activate(item);
    QTest::qWait(2000);
    const Memory shown = memoryOf(pid);
    activate(item); // closes it
    QTest::qWait(1000);
    const double secondOpening = activate(item);
    QTest::qWait(1000);
    activate(item);
    QTest::qWait(5000);
    const Memory afterPanel = memoryOf(pid);
    app.terminate();
    app.waitForFinished(5000);

    // --- the process scan at 1000 processes ------------------------------------------------
    SystemTelemetry::raiseOpenFileLimit(); // as the app does at start
    sleepers.topUpTo(1000);
    const ScanCost::Figures scan = ScanCost::measure();
    sleepers.clear();

    std::printf("zentrova at rest with %d processes (RelWithDebInfo or Release build):\n",
                tableAtRest);
    std::printf("  %-58s %-22s %s\n", "figure", "measured", "target");
    row("RSS before the first opening", number(atRest.rssMb, 1, "MB"), "<= 25 MB");
    row("anonymous memory before the first opening", number(atRest.anonMb, 1, "MB"), "<= 4 MB");
    row("PSS before the first opening", number(atRest.pssMb, 1, "MB"), "");
    row("RSS while the panel is shown", number(shown.rssMb, 1, "MB"), "");
    row("RSS after the panel was shown and closed", number(afterPanel.rssMb, 1, "MB"), "<= 40 MB");
    row("anonymous memory after the panel was shown and closed", number(afterPanel.anonMb, 1, "MB"),
        "");
    row(qPrintable(
            QStringLiteral("idle CPU, panel closed, over %1 s (scheduler times)").arg(idleSeconds)),
        number(idleScheduler, 4, "% of a core"), "<= 0.02 %");
    row("idle CPU from utime+stime (10 ms ticks), for comparison",
        number(idleTicks, 4, "% of a core"), "");
    row("first opening: activation handled (panel built and shown)", number(firstOpening, 1, "ms"),
        "<= 60 ms");
    row("second opening: activation handled", number(secondOpening, 1, "ms"), "<= 10 ms");
    row("first opening in-process: activation to first frame", number(inProcessFirst, 1, "ms"),
        "<= 60 ms");
    row("later openings in-process: activation to first frame", number(inProcessLater, 1, "ms"),
        "<= 10 ms");
    std::printf("process scan with %d processes:\n", scan.processes);
    row("scan CPU per process", number(scan.cpuPerProcessUs(), 2, "us"), "<= 5 us");
    row("scan CPU", number(scan.scanCpuMs, 3, "ms"), "");
    row("spawning ps and reading it, CPU with the child", number(scan.psCpuMs, 3, "ms"), "");
    row("ps / scan, CPU", number(scan.cpuRatio(), 1, "x"), ">= 15x");
    row("ps / scan, wall time", number(scan.wallRatio(), 1, "x"), "");
    return 0;
}
