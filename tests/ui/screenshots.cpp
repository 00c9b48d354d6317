// Renders the panel offscreen to PNG files for review, dark and light, in both languages: the
// three verdicts, a large RAM figure, keep-awake running, a status message, an empty process
// list, the advice, the duration menu, a process tooltip and a relief action under way, the
// memory card with memory stalls after a restart, the advice naming long stalls, the
// notification settings, the question before ending the desktop shell and the keyboard's focus
// ring; and the server card in each of its states.
#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"
#include "QuickItems.h"
#include "ServerListJson.h"
#include "TestDesktopServices.h"
#include "TestHttpServer.h"
#include "TestSettingsPortal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Builds fake machines and servers, opens the real panel over them, steers it with mouse, keyboard
// and properties, and saves what the window shows as PNG files. main walks the two looks and the
// languages and calls one of three functions per picture. Each function makes its own fixture,
// AppState and panel, in that order, since the later objects point into the earlier ones. The
// pictures still share two things, the services on the session bus and the settings file, so the
// order of steps in main and the clean-up in shootServerCard matter. A control that isn't found is
// mostly reported on stderr and the picture is taken anyway; a missing window or a failed save
// turns the exit code to 1.
void addProcesses(FixtureSystem& system)
{
    system.addProcess(2101, 2300, QStringLiteral("/usr/lib/chromium/chromium"));
    system.addProcess(2202, 1480, QStringLiteral("/usr/local/bin/ollama"));
    system.addProcess(2303, 760, QStringLiteral("/usr/share/code/code"));
    system.addProcess(2404, 310, QStringLiteral("/usr/bin/gnome-shell"));
    system.addProcess(2505, 96, QStringLiteral("/opt/Telegram/Telegram"));
}

// One special situation per picture. shoot applies noTray before the panel is shown; the others
// act on the visible panel, so they come after its first wait. A new value needs its own branch
// there, or it draws the same picture as none.
enum class Extra {
    none,
    advice,
    menu,
    tooltip,
    relief,
    chartHover,
    alertSettings,
    confirmKill,
    focusRing,
    refused,
    noTray,
    refreshTip,
    quitTip,
    footerFocus
};

// 15 minutes of samples behind the panel's figures: a calm machine, a climb into the critical
// range, swap growing under pressure.
enum class History { none, calm, climb, swapGrowing };

// The figures `ticks` samples before the end of a history that ends at `ramPercent`/`swapGB`.
std::pair<double, double> historyAt(History history, int ticks, double ramPercent, double swapGB)
{
    // With a sample every 4 s, 15 minutes are 225 samples, so 45 ticks back is 3 minutes ago, or t
    // = 0.2.
    const double t = double(ticks) / double(MemoryHistory::capacity); // 1 = 15 minutes ago
    switch (history) {
    case History::calm:
        // At tick 0 both t and the sine are 0, so the curve ends exactly on the requested figure.
        // For 55 % the far end lies near 49, give or take the wave of 2.
        return {ramPercent - 6 * t + 2 * std::sin(double(ticks) / 9), swapGB};
    case History::climb:
        // Ending at 93 %, the curve stands at 75.5 for t = 0.5 and rests on the floor of 35 from
        // about t = 0.91 back. Swap of 2.2 GB is 1.1 at t = 1/6 and 0 for anything older than a
        // third of the window, so it appears only in the last 5 minutes.
        return {std::max(35.0, ramPercent - 70 * t * t), swapGB * std::max(0.0, 1 - 3 * t)};
    case History::swapGrowing:
        // Swap grows in a straight line over the whole window: ending at 1.6 GB it was 0.8
        // halfway. RAM rises by just 4 points meanwhile, so swap is what stands out.
        return {ramPercent - 4 * t + std::sin(double(ticks) / 5), swapGB * (1 - t)};
    case History::none:
        break;
    }
    // Reached for none: the final figures hold for any tick.
    return {ramPercent, swapGB};
}

using QuickItems::find;

// The kernel's memory pressure file in a fixture tree: some task stalled `percent` of 10 s.
void writePressure(const FixtureSystem& system, double percent)
{
    const QString root = QString::fromLocal8Bit(system.root());
    // Opening a file for writing doesn't create its directories, so they must exist first. mkpath
    // also succeeds when they are already there.
    QDir(root).mkpath(QStringLiteral("proc/pressure"));
    QFile file(root + QStringLiteral("/proc/pressure/memory"));
    // If the file can't be opened, the fixture stays without pressure figures and nothing is
    // reported. Only the first avg10 follows the argument, with two decimals, so 12.34 becomes
    // "avg10=12.34"; the other numbers are fixed.
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("some avg10=%1 avg60=1.20 avg300=0.40 total=9123344\n"
                                  "full avg10=0.90 avg60=0.30 avg300=0.10 total=2123344\n")
                       .arg(percent, 0, 'f', 2)
                       .toLatin1());
}

// Takes one picture of the whole panel and returns whether it was saved. A negative `stalls`
// leaves the fixture without a pressure file, while 0 would write one that reports no stalls.
// `banner`, `keepAwake` and `history` prepare the state before the panel exists; `extra` mostly
// acts on the panel once it is visible.
bool shoot(const QString& dir, const QString& name, double ramPercent, double swapGB,
           AppLanguage lang, bool withProcesses, bool keepAwake, bool banner,
           Extra extra = Extra::none, History history = History::none, double stalls = -1)
{
    // The third figure is 16 above 85 % and 24 otherwise. The history loop below repeats this
    // choice for setMemory, and the two must agree or the machine would change between samples.
    FixtureSystem system(ramPercent, swapGB, ramPercent > 85 ? 16 : 24);
    if (stalls >= 0)
        writePressure(system, stalls);
    if (withProcesses)
        addProcesses(system);
    // "/" on ext4, as the disk caption reads it from the mount table.
    QDir(QString::fromLocal8Bit(system.root())).mkpath(QStringLiteral("proc/self"));
    QFile mounts(QString::fromLocal8Bit(system.root()) + QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::WriteOnly))
        mounts.write("29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n");
    // Closing writes out the buffered text, so the mount table is complete before AppState can
    // read it.
    mounts.close();
    // The private bus stands in for the system bus: the machine's own logind is never asked.
    CoffeeManager coffee(CoffeeManager::Environment{
        QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"),
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
        QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                      QStringLiteral("system-stand-in"))});
    // A model server that takes its time, so the relief action is caught under way.
    TestHttpServer modelServer;
    // The reply is held for 4000 ms, while the relief picture is grabbed about 100 ms after the
    // click. A much shorter delay could let the action finish before the grab.
    modelServer.route("/api/ps", {200, R"({"models":[]})", 4000});
    // Time stands still unless the history loop moves it. The lambda below holds a reference to
    // this variable, so it has to be declared before `state` and outlive it.
    qint64 clockMs = 0;
    AppState::Environment environment{system.root(), &coffee, modelServer.url()};
    environment.clockMs = [&clockMs] { return clockMs; };
    AppState state(environment);
    if (history != History::none) {
        // A sample every 4 s, ending with the figures above; one failed reading makes a gap.
        for (int ticks = int(MemoryHistory::capacity) - 1; ticks >= 0; --ticks) {
            // Ticks count down to 0, where historyAt returns exactly the requested figures, so the
            // newest sample matches what the fixture was created with.
            const auto [ram, swap] = historyAt(history, ticks, ramPercent, swapGB);
            system.setMemory(ram, swap, ramPercent > 85 ? 16 : 24);
            // Tick 90 is 360 s, or 6 minutes, before the end. Without meminfo the refresh in this
            // pass has no figures to read; the next pass calls setMemory again, which keeps the
            // gap to one sample.
            if (history == History::calm && ticks == 90)
                QFile::remove(QString::fromLocal8Bit(system.root()) +
                              QStringLiteral("/proc/meminfo"));
            // The clock moves before the refresh, so successive samples are 4 s apart. Without
            // this step they would all carry the same time.
            clockMs += 4000;
            state.refreshLocal();
        }
    }
    state.setLanguage(lang);
    // A failed start is reported and the picture is still taken, then without keep-awake running.
    // It needs the inhibitor that main keeps on the session bus.
    if (keepAwake && !coffee.start(CoffeeDuration::minutes30))
        std::fprintf(stderr, "keep-awake did not start (no inhibitor on the bus?)\n");
    // No process in the fixture has the id 999999, so the request can't end a listed one and
    // leaves the panel with a status message to show.
    if (banner)
        state.killHog(999999, QStringLiteral("ghost"), false);

    // Declared last of the long-lived objects, so the panel is destroyed before the state and the
    // coffee manager it was built from.
    const std::unique_ptr<PanelViews> panel = panelViewsFor(state, coffee);
    // This has to be set before showPanelAt, so that the panel first appears in its windowed form.
    if (extra == Extra::noTray)
        panel->setPanelWindowed(true);
    panel->showPanelAt(QPoint(960, 0));
    QQuickWindow* window = quickWindow(panel->panelWindow());
    if (!window)
        return false;
    // qWait runs the event loop, which lets the panel load and lay itself out before controls are
    // looked up or clicked.
    QTest::qWait(150);
    // main has taken the inhibitor off the bus for this picture, so the start is expected to fail
    // and its result is dropped. It happens with the panel open, so the refusal shows there.
    if (extra == Extra::refused)
        (void)coffee.start(CoffeeDuration::minutes15);
    if (extra == Extra::refreshTip || extra == Extra::quitTip) {
        // Pointer events are sent once the window is exposed. A timeout is only reported, and the
        // steps go on.
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        const QString target = extra == Extra::refreshTip ? QStringLiteral("refreshButton")
                                                          : QStringLiteral("quitButton");
        if (QQuickItem* button = find(window->contentItem(), target)) {
            // QTest wants window coordinates, while the centre is known in the button's own. For a
            // 20 by 20 button at (300, 10), the centre (10, 10) maps to (310, 20). The other
            // pointer steps below convert the same way.
            QTest::mouseMove(
                window,
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            // The pointer rests here much longer than the closing 100 ms, giving a tip that waits
            // before it opens time to appear.
            QTest::qWait(900);
        } else {
            std::fprintf(stderr, "no %s\n", qPrintable(target));
        }
    }
    // The advice is opened through the property rather than a click. The name must match the one
    // AppState declares: for an unknown name, Qt just attaches a dynamic property to the object,
    // and the picture would lack the advice without a word on stderr.
    if (extra == Extra::advice)
        state.setProperty("showReactorPopover", true);
    if (extra == Extra::menu) {
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        auto* button = window->findChild<QQuickItem*>(QStringLiteral("coffeeMenuButton"));
        if (!button)
            std::fprintf(stderr, "no menu button\n");
        else
            QTest::mouseClick(
                window, Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
    if (extra == Extra::chartHover) {
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        // The pointer goes to six tenths of the width, for example x = 180 on a chart 300 wide, so
        // the hover mark is drawn inside the curve and not at an end.
        if (QQuickItem* chart = find(window->contentItem(), QStringLiteral("memoryHistoryChart")))
            QTest::mouseMove(
                window,
                chart->mapToScene(QPointF(chart->width() * 0.6, chart->height() / 2)).toPoint());
        else
            std::fprintf(stderr, "no memoryHistoryChart\n");
    }
    if (extra == Extra::alertSettings) {
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        if (QQuickItem* button = find(window->contentItem(), QStringLiteral("alertSettingsButton")))
            QTest::mouseClick(
                window, Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        else
            std::fprintf(stderr, "no alertSettingsButton\n");
    }
    if (extra == Extra::tooltip || extra == Extra::relief) {
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        // The icon's name carries the process id, here that of the first process from
        // addProcesses. The tooltip picture therefore needs `withProcesses`, and changing that id
        // means changing this name too.
        const QString target = extra == Extra::tooltip ? QStringLiteral("processIcon_2101")
                                                       : QStringLiteral("purgeButton");
        QQuickItem* item = find(window->contentItem(), target);
        if (!item) {
            std::fprintf(stderr, "no %s\n", qPrintable(target));
        } else {
            const QPoint centre =
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            if (extra == Extra::tooltip)
                QTest::mouseMove(window, centre);
            else
                QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        }
    }
    if (extra == Extra::confirmKill) {
        // KILL on the desktop shell asks first.
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        // 2404 is the id addProcesses gives to gnome-shell. With another process behind the
        // button, the question for the desktop shell would not be the one drawn.
        if (QQuickItem* kill = find(window->contentItem(), QStringLiteral("killButton_2404")))
            QTest::mouseClick(
                window, Qt::LeftButton, {},
                kill->mapToScene(QPointF(kill->width() / 2, kill->height() / 2)).toPoint());
        else
            std::fprintf(stderr, "no killButton_2404\n");
        // Away from the rows, so the shot shows no hover.
        QTest::mouseMove(window, QPoint(2, 2));
    }
    if (extra == Extra::footerFocus) {
        // Tab down to the footer's last button: on a short screen the content scrolls to it.
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        // Focus is tested before each key press, so the loop stops on the button and doesn't step
        // past it. The limit of 40 ends the search if the button never gets focus; the picture is
        // then taken wherever focus stands, with no message.
        for (int i = 0; i < 40; ++i) {
            const QQuickItem* focused = window->activeFocusItem();
            if (focused && focused->objectName() == QLatin1String("languageButton"))
                break;
            QTest::keyClick(window, Qt::Key_Tab);
        }
    }
    if (extra == Extra::focusRing) {
        // Four steps of Tab: the badge, refresh, quit, then the first row's TERM.
        if (!QTest::qWaitForWindowExposed(window))
            std::fprintf(stderr, "the panel was not exposed\n");
        // The count depends on the panel's tab order and isn't checked. A new focusable control
        // ahead of the first row would move the ring to a different button.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
    }
    // The last input still has to be handled and drawn; without this pause the grab could show the
    // panel as it was before the click or key.
    QTest::qWait(100);
    const QString file = dir + u'/' + name + QStringLiteral(".png");
    const bool saved = window->grabWindow().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// The memory card alone after a restart: 9 minutes of the earlier run, 3 minutes when the
// program was not running (the marked gap), then 3 minutes of the new run, with stalls of
// 3.2 % shown under the bar.
bool shootRestartedMemoryCard(const QString& dir, const QString& name, AppLanguage lang)
{
    FixtureSystem system(58, 0.3, 24);
    writePressure(system, 3.21);
    const QString root = QString::fromLocal8Bit(system.root());
    QDir(root).mkpath(QStringLiteral("proc/sys/kernel/random"));
    // Both runs below read this one unchanged file, so the fixture describes a restart of the
    // program within a single boot of the machine.
    QFile bootId(root + QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (bootId.open(QIODevice::WriteOnly))
        bootId.write("5c35d991-e7e4-43d7-ac08-cc8d46cba7b9\n");
    bootId.close();
    // The history file lives in a temporary directory that goes away with this function, so no
    // samples carry over from one language or look to the next.
    QTemporaryDir stateDir;
    const QString historyFile = stateDir.filePath(QStringLiteral("memory-history"));
    CoffeeManager coffee(CoffeeManager::Environment{QDBusConnection::sessionBus(),
                                                    QStringLiteral("/nonexistent"),
                                                    std::chrono::milliseconds(1000)});
    qint64 clockMs = 0;
    // A fixed start makes the times the same on every run. This clock continues across the
    // restart, unlike `clockMs`.
    qint64 wallMs = 1'765'000'000'000;
    AppState::Environment environment{system.root(), &coffee};
    environment.remoteTimer = false;
    environment.clockMs = [&clockMs] { return clockMs; };
    environment.wallClockMs = [&wallMs] { return wallMs; };
    // Feeds samples that drift from `from` towards `to` with a small wave. Both clocks advance 4 s
    // per tick: 135 ticks make 9 minutes and 45 make 3, which with the 3 minutes between the runs
    // add up to the 15 minutes of history.
    const auto tickThrough = [&](AppState& state, int ticks, double from, double to) {
        for (int i = 0; i < ticks; ++i) {
            // t stays just below 1: the last of 135 ticks from 48 to 70 lies at about 69.8 before
            // the wave is added.
            const double t = double(i) / double(ticks);
            system.setMemory(from + (to - from) * t + 1.5 * std::sin(double(i) / 6), 0.3, 24);
            clockMs += 4000;
            wallMs += 4000;
            state.refreshLocal();
        }
    };
    {
        // The inner scope ends the first run before the second AppState is created, so the two
        // never hold the same history file at once.
        AppState first(environment);
        first.keepHistory(historyFile);
        tickThrough(first, 135, 48, 70);
        // The samples must be in the file before the second run opens it; what this call doesn't
        // save could not appear left of the gap.
        first.saveHistory();
    }
    clockMs = 0; // a new process: its monotonic clock has nothing to do with the old one's
    // These 180,000 ms are the gap. Since the monotonic clock has just gone back to 0, the wall
    // clock alone can tell how long the program was away.
    wallMs += 3 * 60'000;
    AppState state(environment);
    // The earlier run is picked up before any new sample is taken, so old and new stand in order
    // on either side of the gap.
    state.keepHistory(historyFile);
    tickThrough(state, 45, 50, 58);
    state.setLanguage(lang);

    const std::unique_ptr<PanelViews> panel = panelViewsFor(state, coffee);
    panel->showPanelAt(QPoint(960, 0));
    QQuickWindow* window = quickWindow(panel->panelWindow());
    if (!window)
        return false;
    QTest::qWait(250);
    QImage image = window->grabWindow();
    if (auto* card = window->findChild<QQuickItem*>(QStringLiteral("memoryCard"))) {
        const qreal scale = image.width() / window->width();
        // The card's rectangle is widened by 6 on each side, so a card of 300 by 120 is cut out as
        // 312 by 132 and keeps a little of the panel around it.
        const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()))
                                .adjusted(-6, -6, 6, 6);
        image = image.copy(QRectF(rect.topLeft() * scale, rect.size() * scale).toRect());
    } else {
        // Without the card the whole panel is saved instead, and the function can still return
        // true.
        std::fprintf(stderr, "no memoryCard\n");
    }
    const QString file = dir + u'/' + name + QStringLiteral(".png");
    const bool saved = image.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// The server card's states, each from a real agent on loopback: the card alone, cut out of
// the panel.
enum class CardState {
    noServers,
    noneEnabled,
    pending,
    online,
    twoServers,
    missingBlocks,
    noAnswer,
    tokenRefused,
    passwordNeeded,
    fleet // five servers, one of them failing, with the strip of the others
};

// Returns at once if nothing is loading; otherwise it runs the event loop for up to 10 s. A
// timeout is only reported, so the caller goes on to draw whatever state the card is in.
void waitForFetches(const AppState& state)
{
    if (!QTest::qWaitFor([&state] { return !state.isVpsLoading(); }, 10000))
        std::fprintf(stderr, "the server's answer did not come\n");
}

// The wanted state is set up from outside: a settings file lists the servers, local HTTP servers
// answer or refuse, and a fresh AppState reads and fetches as it would in normal use. Since that
// file is shared by the whole program, it is removed at both ends.
bool shootServerCard(const QString& dir, const QString& name, CardState cardState, AppLanguage lang)
{
    QFile::remove(AppState::settingsPath());
    TestHttpServer agent;
    TestHttpServer::Reply reply;
    reply.body = R"({"status":"online","hostname":"web-1","ram":{"total_mb":3907,"used_mb":1843,)"
                 R"("percent":47.2},"load":[0.42,0.35,0.3],"uptime":"12d 4h",)"
                 R"("disk":{"total_gb":40,"used_gb":12}})";
    // The picture is taken 300 ms after the panel opens, well inside this delay.
    if (cardState == CardState::pending)
        reply.delayMs = 3500;
    // Hostname, uptime, disk and the percentage are absent, the load list is empty, and the RAM
    // total is a number far beyond any integer type. The card has to draw something sensible from
    // the little that remains.
    if (cardState == CardState::missingBlocks)
        reply.body = R"({"status":"online","ram":{"total_mb":1e300,"used_mb":512},"load":[]})";
    if (cardState == CardState::tokenRefused) {
        reply.status = 401;
        reply.body = "{}";
    }
    // For noAnswer the agent runs without a reply set up for /stats.
    if (cardState != CardState::noAnswer)
        agent.route("/stats", reply);

    // The address is read while this server still listens and is used after it has closed, which
    // gives one fleet entry a local address with nobody behind it.
    TestHttpServer closed;
    const QUrl closedUrl = closed.url();
    closed.close();
    QList<VpsServerConfig> servers;
    // The breaks at the end decide how many entries are made: fleet takes all five names,
    // twoServers and noneEnabled stop at three, and the other states keep just the first.
    // noServers also builds one, but it is never written to the settings.
    for (const char* serverName : {"web-1", "db-backup", "edge-fra", "cache-ams", "mail-1"}) {
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = QString::fromLatin1(serverName);
        server.connectionType = ServerConnectionType::http;
        server.urlString = agent.url().toString() + QStringLiteral("/stats");
        server.isEnabled = cardState != CardState::noneEnabled;
        if (cardState == CardState::passwordNeeded) {
            // An SSH login whose password could not be read: no secret service here.
            server.connectionType = ServerConnectionType::ssh;
            server.host = QStringLiteral("127.0.0.1");
            server.port = 1;
        }
        // The size is tested before the append, so 2 means the third entry, edge-fra, is the one
        // that fails. The others share the one agent.
        if (cardState == CardState::fleet && servers.size() == 2)
            server.urlString = closedUrl.toString() + QStringLiteral("/stats");
        servers.append(server);
        if (cardState == CardState::fleet)
            continue;
        if (cardState != CardState::twoServers && cardState != CardState::noneEnabled)
            break;
        if (servers.size() == 3)
            break;
    }
    if (cardState != CardState::noServers) {
        // QSettings may hold values back until it is destroyed. The braces end its life here, so
        // the list is in the file before AppState is created below.
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
        settings.setValue(AppState::languageStorageKey, Languages::rawValue(lang));
    }

    FixtureSystem system(52, 0.1);
    CoffeeManager coffee(CoffeeManager::Environment{QDBusConnection::sessionBus(),
                                                    QStringLiteral("/nonexistent"),
                                                    std::chrono::milliseconds(1000)});
    AppState::Environment environment{system.root(), &coffee};
    // A short interval, so the servers in the strip get their turn within the 10 s allowed below.
    environment.fleetIntervalMs = 1000;
    AppState state(environment);
    state.setLanguage(lang);
    const std::unique_ptr<PanelViews> panel = panelViewsFor(state, coffee);
    panel->showPanelAt(QPoint(960, 0));
    QQuickWindow* window = quickWindow(panel->panelWindow());
    if (!window)
        return false;
    if (cardState == CardState::pending)
        QTest::qWait(300);
    else
        waitForFetches(state);
    // The wait above covers the server on the card; the strip is complete only when the others
    // have been polled as well.
    if (cardState == CardState::fleet &&
        !QTest::qWaitFor([&state] { return state.allServersPolled(); }, 10000))
        std::fprintf(stderr, "the other servers were not polled\n");
    QTest::qWait(150);
    QImage image = window->grabWindow();
    if (auto* card = window->findChild<QQuickItem*>(QStringLiteral("serverCard"))) {
        const qreal scale = image.width() / window->width();
        QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // The strip of the other servers under the card, when it shows.
        auto* strip = window->findChild<QQuickItem*>(QStringLiteral("fleetStrip"));
        // The cut grows to hold both. With a card from y = 200 to 300 and a strip of the same
        // width from 310 to 350, the result is 150 high, and 162 with the margin.
        if (strip && strip->isVisible())
            rect =
                rect.united(strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height())));
        rect.adjust(-6, -6, 6, 6);
        image = image.copy(QRectF(rect.topLeft() * scale, rect.size() * scale).toRect());
    }
    const QString file = dir + QStringLiteral("/server-") + name + QStringLiteral(".png");
    const bool saved = image.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    // The delayed reply is allowed to arrive while the agent and the state still exist, rather
    // than tearing both down in the middle of a request.
    if (cardState == CardState::pending)
        waitForFetches(state);
    // The next picture starts from no stored servers; otherwise this list could turn up on the
    // panels that shoot draws.
    QFile::remove(AppState::settingsPath());
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt Quick picks its renderer when it first needs one, so this must be set before any window
    // exists. The software renderer works without a graphics card.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    // Test mode points the standard writable locations at separate test directories. It comes
    // before anything asks for a path, because the functions above write and delete a settings
    // file.
    QStandardPaths::setTestModeEnabled(true);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // Saving an image doesn't create directories, so a missing one would make every save fail.
    QDir().mkpath(dir);

    // The desktop's inhibitor, away while the refused start is drawn.
    auto inhibitor = [] {
        auto host = std::make_unique<TestServiceHost>(QStringLiteral("screenshot-services"));
        host->add(new TestScreenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                  QStringLiteral("/org/freedesktop/ScreenSaver"));
        return host;
    };
    std::unique_ptr<TestServiceHost> host = inhibitor();

    // Run on a short screen ("short"): the panel that stops at the screen's edge and scrolls.
    const bool shortScreen = argc > 2 && qstrcmp(argv[2], "short") == 0;

    // `ok &= shoot(...)` calls the function even after a failure, so one bad picture doesn't stop
    // the others; `ok = ok && shoot(...)` would skip them.
    bool ok = true;
    // The desktop's preference, as its settings portal states it: 1 dark, 2 light.
    for (const auto& [look, scheme] : {std::pair("dark", 1u), std::pair("light", 2u)}) {
        // The portal lives for one pass of the loop and starts before any panel of that pass is
        // built, so the panels find the wanted look. It is gone before the next pass registers the
        // same name with the other scheme.
        TestSettingsPortal portal(QStringLiteral("screenshot-portal"), scheme);
        if (!portal.start())
            std::fprintf(stderr, "the settings portal did not start\n");
        for (AppLanguage lang : Languages::allCases) {
            const QString suffix =
                u'-' + Languages::rawValue(lang) + u'-' + QString::fromLatin1(look);
            // Short mode takes three pictures per language and look and skips the rest. It is the
            // second argument, so the output directory must be given as well.
            if (shortScreen) {
                ok &= shoot(dir, QStringLiteral("short-top") + suffix, 80, 0.7, lang, true, false,
                            false);
                ok &= shoot(dir, QStringLiteral("short-footer") + suffix, 80, 0.7, lang, true,
                            false, false, Extra::footerFocus);
                ok &= shoot(dir, QStringLiteral("short-no-tray-window") + suffix, 60, 0.0, lang,
                            true, false, false, Extra::noTray);
                continue;
            }
            ok &= shoot(dir, QStringLiteral("optimal") + suffix, 52, 0.1, lang, true, false, false);
            ok &=
                shoot(dir, QStringLiteral("elevated") + suffix, 80, 0.7, lang, true, false, false);
            ok &=
                shoot(dir, QStringLiteral("critical") + suffix, 93, 2.2, lang, true, false, false);
            ok &= shoot(dir, QStringLiteral("keepawake-30m") + suffix, 60, 0.0, lang, true, true,
                        false);
            ok &= shoot(dir, QStringLiteral("banner") + suffix, 60, 0.0, lang, true, false, true);
            ok &= shoot(dir, QStringLiteral("no-processes") + suffix, 40, 0.0, lang, false, false,
                        false);
            ok &= shoot(dir, QStringLiteral("advice-critical") + suffix, 93, 2.2, lang, true, false,
                        false, Extra::advice);
            ok &= shoot(dir, QStringLiteral("keepawake-menu") + suffix, 60, 0.0, lang, true, true,
                        false, Extra::menu);
            // Destroying the host takes the inhibitor off the bus for one picture. It has to be
            // back before the next keep-awake picture, which comes in the following language or
            // look.
            host.reset();
            ok &= shoot(dir, QStringLiteral("keepawake-refused") + suffix, 60, 0.0, lang, true,
                        false, false, Extra::refused);
            host = inhibitor();
            ok &= shoot(dir, QStringLiteral("no-tray-window") + suffix, 60, 0.0, lang, true, false,
                        false, Extra::noTray);
            ok &= shoot(dir, QStringLiteral("tip-refresh") + suffix, 60, 0.0, lang, true, false,
                        false, Extra::refreshTip);
            ok &= shoot(dir, QStringLiteral("tip-quit") + suffix, 60, 0.0, lang, true, false, false,
                        Extra::quitTip);
            ok &= shoot(dir, QStringLiteral("tooltip-critical") + suffix, 70, 0.2, lang, true,
                        false, false, Extra::tooltip);
            ok &= shoot(dir, QStringLiteral("relief-running") + suffix, 70, 0.2, lang, true, false,
                        false, Extra::relief);
            ok &= shoot(dir, QStringLiteral("history-calm") + suffix, 55, 0.1, lang, true, false,
                        false, Extra::none, History::calm);
            ok &= shoot(dir, QStringLiteral("history-climb") + suffix, 93, 2.2, lang, true, false,
                        false, Extra::chartHover, History::climb);
            ok &= shoot(dir, QStringLiteral("history-swap") + suffix, 80, 1.6, lang, true, false,
                        false, Extra::none, History::swapGrowing);
            ok &= shootRestartedMemoryCard(dir, QStringLiteral("memory-stalls-restart") + suffix,
                                           lang);
            // The pressure file stays the same through the whole history, so every sample is read
            // with stalls of 12.34 %, and the advice has a long-lasting stall to name.
            ok &= shoot(dir, QStringLiteral("advice-stalls") + suffix, 80, 0.7, lang, true, false,
                        false, Extra::advice, History::calm, 12.34);
            ok &= shoot(dir, QStringLiteral("alert-settings") + suffix, 60, 0.2, lang, true, false,
                        false, Extra::alertSettings);
            ok &= shoot(dir, QStringLiteral("confirm-kill") + suffix, 70, 0.2, lang, true, false,
                        false, Extra::confirmKill);
            ok &= shoot(dir, QStringLiteral("focus-ring") + suffix, 70, 0.2, lang, true, false,
                        false, Extra::focusRing);
            // The first part becomes the file name after "server-", with the language and look
            // behind it.
            const std::pair<const char*, CardState> cards[] = {
                {"none", CardState::noServers},
                {"none-enabled", CardState::noneEnabled},
                {"pending", CardState::pending},
                {"online", CardState::online},
                {"chips", CardState::twoServers},
                {"missing-blocks", CardState::missingBlocks},
                {"no-answer", CardState::noAnswer},
                {"token-refused", CardState::tokenRefused},
                {"password-needed", CardState::passwordNeeded},
                {"fleet", CardState::fleet},
            };
            for (const auto& [cardName, cardState] : cards)
                ok &= shootServerCard(dir, QString::fromLatin1(cardName) + suffix, cardState, lang);
        }
    }
    // 1 means that at least one window was missing or one image could not be saved. Messages on
    // stderr about controls or services don't change the result.
    return ok ? 0 : 1;
}
