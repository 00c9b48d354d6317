// What opening the server manager window costs: the time from the request to its first frame
// and the resident memory it adds, first and later openings. Measured the way a user gets
// there (the panel was opened before) and, in a second process, with nothing of Qt Quick
// loaded before (--alone). Offscreen when there is no display; a keyring-less private bus is
// fine (the footer only warns).
//
//   bench_manager [--alone]
#include "AppState.h"
#include "CoffeeManager.h"
#include "LoadedPanelModule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

namespace {

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs `open` and waits for the first frame of the window it shows; milliseconds.
template <typename Open, typename Window> double timeToFrame(Open open, Window window)
{
    QElapsedTimer timer;
    timer.start();
    open();
    bool swapped = false;
    QMetaObject::Connection c;
    if (QQuickWindow* w = window())
        c = QObject::connect(w, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    while (!swapped && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const bool alone = app.arguments().contains(QStringLiteral("--alone"));

    AppState state({.remoteTimer = false});
    CoffeeManager& coffee = state.coffee();
    const long atRest = rssKb();
    std::printf("%-44s %8ld KB\n", alone ? "[alone] RSS, store only" : "RSS, store only", atRest);
    long before = atRest;
    // The module's views go before the store they read.
    const std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);
    PanelViews* panel = views.get();
    if (!alone) {
        const double ms = timeToFrame([&] { panel->showPanelAt(QPoint(960, 0)); },
                                      [&] { return quickWindow(panel->panelWindow()); });
        before = rssKb();
        std::printf("%-44s %8.1f ms, RSS %ld KB\n", "panel, first opening", ms, before);
        panel->hidePanel();
    }
    auto managerWindow = [&] { return quickWindow(views->serverManagerWindow()); };
    const double first = timeToFrame([&] { views->showServerManager(); }, managerWindow);
    const long after = rssKb();
    std::printf("%-44s %8.1f ms\n",
                alone ? "[alone] manager, first opening" : "manager, first opening (after panel)",
                first);
    std::printf("%-44s %8ld KB (+%ld KB)\n", alone ? "[alone] RSS after it" : "RSS after it", after,
                after - before);
    managerWindow()->hide();
    QCoreApplication::processEvents();
    const double again = timeToFrame([&] { views->showServerManager(); }, managerWindow);
    std::printf("%-44s %8.1f ms\n",
                alone ? "[alone] manager, second opening" : "manager, second opening", again);
    if (!alone) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--alone")});
        child.waitForFinished(60000);
    }
    return 0;
}
