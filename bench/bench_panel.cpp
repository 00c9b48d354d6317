// The panel's costs: time from activation to its first frame (first and later openings),
// the idle app's resident memory before and after the panel was shown, and the idle app's
// CPU over a quiet period. Runs its own Xvfb when there is no display.
#include "AppState.h"
#include "CoffeeManager.h"
#include "DashboardWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Starts Xvfb on a free display when none is set; returns it (kept running until exit).
std::unique_ptr<QProcess> ensureDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto xvfb = std::make_unique<QProcess>();
    xvfb->start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1920x1080x24")});
    if (!xvfb->waitForStarted(5000) || !xvfb->waitForReadyRead(10000))
        return nullptr;
    qputenv("DISPLAY", ":" + xvfb->readLine().trimmed());
    return xvfb;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Activation to the first frame of the panel, in milliseconds.
double openOnce(DashboardWindow& panel)
{
    QElapsedTimer timer;
    timer.start();
    bool swapped = false;
    panel.showAt(QPoint(960, 0));
    QMetaObject::Connection c;
    if (panel.window())
        c = QObject::connect(panel.window(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    while (!swapped && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = msSince(timer);
    QObject::disconnect(c);
    return ms;
}

long rssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields; the list starts at the 3rd.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

std::unique_ptr<QProcess> startApp(const QTemporaryDir& config, const QStringList& arguments)
{
    auto app = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app->setProcessEnvironment(env);
    app->setStandardOutputFile(QProcess::nullDevice());
    app->start(QStringLiteral(ZENTROVA_BINARY), arguments);
    app->waitForStarted(5000);
    return app;
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::max(1, atoi(argv[i] + 15));
    }
    const auto xvfb = ensureDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    {
        AppState state;
        DashboardWindow panel(state, CoffeeManager::shared());
        const double first = openOnce(panel);
        double later = 0;
        constexpr int openings = 20;
        for (int i = 0; i < openings; ++i) {
            panel.hide();
            QTest::qWait(20);
            later += openOnce(panel);
        }
        std::printf("panel, activation to first frame: first opening %.1f ms, later openings %.1f "
                    "ms on average\n",
                    first, later / openings);
    }

    QTemporaryDir config;
    {
        auto idle = startApp(config, {});
        QTest::qWait(4000);
        const long before = rssKb(idle->processId());
        const double cpu0 = cpuSeconds(idle->processId());
        QTest::qWait(idleSeconds * 1000);
        const double cpu1 = cpuSeconds(idle->processId());
        std::printf(
            "idle app, panel never opened: RSS %.1f MB; CPU over %d s: %.3f %% of one core\n",
            double(before) / 1024, idleSeconds, (cpu1 - cpu0) / idleSeconds * 100);
        idle->terminate();
        idle->waitForFinished(5000);
    }
    {
        auto shown = startApp(config, {QStringLiteral("--show-panel")});
        QTest::qWait(4000);
        std::printf("idle app with the panel shown once: RSS %.1f MB\n",
                    double(rssKb(shown->processId())) / 1024);
        shown->terminate();
        shown->waitForFinished(5000);
    }
    return 0;
}
