#include "ZentrovaApp.h"

#include "AgentInstallerScript.h"
#include "AppState.h"
#include "CoffeeManager.h"
#include "InstanceControl.h"
#include "MemoryHistoryFile.h"
#include "PanelModule.h"
#include "PanelModuleLoader.h"
#include "ReliefWorker.h"
#include "ServerCheck.h"
#include "SshCollector.h"
#include "StatusNotifierItem.h"
#include "SystemTelemetry.h"
#include "TerminalLine.h"
#include "TrayController.h"
#include "linux/DisplayPlatform.h"
#include "linux/TerminationSignals.h"

#include "SystemTrayModule.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

enum class Command { tray, print, watch };

bool hasGraphicalSession()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The widgets' application object is needed only for the XEmbed tray icon, the fallback of
// an X11 desktop with no status-notifier watcher; everywhere else the lighter GUI one does.
// Asked on a connection of its own, before any application object exists.
bool needsWidgets()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QString probe = QStringLiteral("zentrova-watcher-probe");
    bool watcher = false;
    {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, probe);
        watcher = bus.isConnected() && bus.interface() &&
                  bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value();
    }
    QDBusConnection::disconnectFromBus(probe);
    return !watcher;
}

void setApplicationDetails()
{
    QCoreApplication::setApplicationName(QStringLiteral("zentrova"));
    QCoreApplication::setOrganizationName(QStringLiteral("zentrova"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTROVA_VERSION));
}

} // namespace

ZentrovaApp::ZentrovaApp() = default;
ZentrovaApp::ZentrovaApp(AppState::Environment environment) : m_environment(std::move(environment))
{
}
ZentrovaApp::~ZentrovaApp() = default;

AppState& ZentrovaApp::state()
{
    if (!m_state) {
        AppState::Environment environment = m_environment;
        if (!environment.notificationBus)
            environment.notificationBus = QDBusConnection::sessionBus();
        m_state = std::make_unique<AppState>(std::move(environment));
    }
    return *m_state;
}

int ZentrovaApp::runItem(ItemOptions options)
{
    int status = 0;
    {
        ZentrovaApp zentrova(std::move(options.environment));
        zentrova.m_openPanelAtStart = options.openPanel;
        zentrova.m_systemTray = options.systemTray;
        if (options.started) {
            QTimer::singleShot(0, &zentrova,
                               [&zentrova, &options] { options.started(zentrova.state()); });
        }
        status = zentrova.runTray();
    }
    // The item is gone (unregistered, its icon file removed). Relief workers were asked to stop
    // when the loop ended and had that time to free what they hold; one still busy is not
    // joined (the application object's end would wait for it): the process ends around it.
    if (!ReliefWorker::waitForIdle(std::chrono::milliseconds(300))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int ZentrovaApp::run(int argc, char** argv)
{
    setApplicationDetails();
    // Before the first process scan, so that it can keep a large table's files open.
    SystemTelemetry::raiseOpenFileLimit();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Memory, disk and swap at a glance in the top bar."));
    const QCommandLineOption printOption(QStringLiteral("print"),
                                         QStringLiteral("Print the top-bar line once and exit."));
    const QCommandLineOption watchOption(QStringLiteral("watch"),
                                         QStringLiteral("Print the top-bar line every 4 seconds."));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("With --print or --watch: text (the line, the default) or json (one object "
                       "per line for status bars: text, tooltip, class, percentage)."),
        QStringLiteral("format"), QStringLiteral("text"));
    const QCommandLineOption keepAwakeOption(
        QStringLiteral("keep-awake"),
        QStringLiteral("Keep the display awake in the running instance: 15m, 30m, 1h, 2h, "
                       "indefinite or off."),
        QStringLiteral("duration"));
    const QCommandLineOption panelOption(QStringLiteral("show-panel"),
                                         QStringLiteral("Open the panel at start."));
    const QCommandLineOption agentInstallerOption(
        QStringLiteral("agent-installer"),
        QStringLiteral("Print the installer of the HTTP agent, with the agent inside, for a "
                       "server's shell: zentrova --agent-installer | ssh root@server sh"));
    const QCommandLineOption checkServerOption(
        QStringLiteral("check-server"),
        QStringLiteral("Test the connection to a server and exit: \"ssh -p 2222 admin@host\" (the "
                       "password from ZENTROVA_PASSWORD, else key or agent) or "
                       "https://host:9123/stats, or a node exporter (host:9100 or "
                       "http://host:9100/metrics). The message goes to standard error, the "
                       "server's figures as JSON to standard output; exit status 0 on success."),
        QStringLiteral("target"));
    const QCommandLineOption tokenOption(
        QStringLiteral("token"),
        QStringLiteral("The HTTP agent's token for --check-server (ZENTROVA_TOKEN keeps it out of "
                       "the process list)."),
        QStringLiteral("token"));
    const QCommandLineOption instanceOption(
        QStringLiteral("instance"),
        QStringLiteral("With --check-server: the target is a Prometheus server (http://host:9090) "
                       "and NAME the instance label of the server to read through it "
                       "(host:9100); --token is its bearer token."),
        QStringLiteral("name"));
    parser.addOption(checkServerOption);
    parser.addOption(tokenOption);
    parser.addOption(instanceOption);
    parser.addOption(panelOption);
    parser.addOption(agentInstallerOption);
    parser.addOption(printOption);
    parser.addOption(keepAwakeOption);
    parser.addOption(watchOption);
    parser.addOption(formatOption);
    parser.addHelpOption();
    parser.addVersionOption();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    parser.parse(arguments);

    const bool wantsHelpOrVersion = parser.isSet(QStringLiteral("help")) ||
                                    parser.isSet(QStringLiteral("version")) ||
                                    !parser.errorText().isEmpty();
    const Command command = parser.isSet(printOption)   ? Command::print
                            : parser.isSet(watchOption) ? Command::watch
                                                        : Command::tray;

    if (wantsHelpOrVersion || command != Command::tray || parser.isSet(keepAwakeOption) ||
        parser.isSet(agentInstallerOption) || parser.isSet(checkServerOption) ||
        parser.isSet(formatOption) || !hasGraphicalSession()) {
        QCoreApplication app(argc, argv);
        parser.process(app); // handles --help, --version and unknown options, then exits
        TerminationSignals::quitEventLoopOnTermination();
        // A signal ends a command early: its ssh runs end with it, and the exit status says so.
        const auto endedBySignal = [] {
            SshCollector::endAll();
            const int signal = TerminationSignals::received();
            return signal != 0 ? std::optional(128 + signal) : std::nullopt;
        };
        if (parser.isSet(agentInstallerOption)) {
            const std::string_view script = AgentInstallerScript::text();
            const bool written =
                std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                std::fflush(stdout) == 0;
            return written ? 0 : 1;
        }
        if (parser.isSet(checkServerOption)) {
            ServerCheck::start(parser.value(checkServerOption), parser.value(tokenOption),
                               parser.value(instanceOption));
            const int status = QCoreApplication::exec();
            return endedBySignal().value_or(status);
        }
        if (parser.isSet(keepAwakeOption)) {
            return InstanceControl::sendKeepAwake(QDBusConnection::sessionBus(), instanceBusName,
                                                  parser.value(keepAwakeOption));
        }
        const QString formatName = parser.value(formatOption);
        if (formatName != QLatin1String("text") && formatName != QLatin1String("json")) {
            std::fprintf(stderr, "Unknown format \"%s\": text or json.\n",
                         formatName.toLocal8Bit().constData());
            return 2;
        }
        if (parser.isSet(formatOption) && command == Command::tray) {
            std::fputs("--format goes with --print or --watch.\n", stderr);
            return 2;
        }
        if (command == Command::tray)
            return runItem({});
        const auto format = formatName == QLatin1String("json") ? TerminalLine::Format::json
                                                                : TerminalLine::Format::text;
        ZentrovaApp zentrova;
        // The JSON line names the heaviest processes: they are looked for while it is printed.
        if (format == TerminalLine::Format::json)
            zentrova.state().setHogsWatched(true);
        if (command == Command::print) {
            // The line ends with the watched server's state: its first answer is waited for,
            // but never longer than 10 s.
            // The JSON line lists every server: each one is polled at once, in the same 10 s.
            AppState& state = zentrova.state();
            const bool fleet = format == TerminalLine::Format::json;
            if (fleet)
                state.pollAllServersNow();
            const auto done = [&state, fleet] {
                return !state.isVpsLoading() && (!fleet || state.allServersPolled());
            };
            if (!done()) {
                QEventLoop loop;
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                const auto check = [&] {
                    if (done())
                        loop.quit();
                };
                QObject::connect(&state, &AppState::isVpsLoadingChanged, &loop, check);
                QObject::connect(&state, &AppState::fleetChanged, &loop, check);
                loop.exec();
            }
            // A server that did not answer in time leaves its ssh behind: it goes now.
            if (const std::optional<int> status = endedBySignal())
                return *status;
            TerminalLine::print(state, format);
            return 0;
        }
        TerminalLine line(zentrova.state(), format); // --watch
        line.start();
        const int status = QCoreApplication::exec();
        return endedBySignal().value_or(status);
    }

    DisplayPlatform::apply();
    // The XEmbed fallback's module brings the widgets and their application object.
    SystemTrayModule* systemTray = needsWidgets() ? PanelModuleLoader::loadSystemTray() : nullptr;
    std::unique_ptr<QGuiApplication> app = systemTray
                                               ? systemTray->createApplication(argc, argv)
                                               : std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry: GNOME and Plasma name the windows and pick their icon by it (the
    // Wayland app id; on X11 the entry's StartupWMClass matches the windows' class).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.larkwell.Zentrova"));
    ItemOptions options;
    options.openPanel = parser.isSet(panelOption);
    options.systemTray = systemTray;
    return runItem(std::move(options));
}

PanelViews* ZentrovaApp::views()
{
    if (!m_viewsTried) {
        m_viewsTried = true;
        if (PanelModule* module = PanelModuleLoader::load())
            m_views = module->createViews(state(), CoffeeManager::shared());
        // Without the module the item and the line go on; a second start is told so.
        if (!m_views && m_control)
            m_control->setHasPanel(false);
    }
    return m_views.get();
}

int ZentrovaApp::runTray()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // One instance per session: the well-known name is ours, or another instance runs.
        const auto reply = bus.interface()->registerService(
            instanceBusName, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            // As desktop apps do, a second start brings up the running one's window.
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                if (const auto shown = InstanceControl::showPanelOf(bus, instanceBusName)) {
                    std::printf("%s\n", shown->toUtf8().constData());
                    return 0;
                }
            }
            std::fputs("Zentrova is already running.\n", stdout);
            return 0;
        }
    }
    // The one instance keeps the chart's history across restarts.
    state().keepHistory(MemoryHistoryFile::defaultPath());
    m_control = std::make_unique<InstanceControl>(state());
    if (bus.isConnected())
        m_control->exportOn(bus);
    m_tray = std::make_unique<TrayController>(state(), bus);
    m_tray->setSystemTrayModule(m_systemTray);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The panel and the server manager come from the module, loaded when first wanted.
        connect(m_tray.get(), &TrayController::panelRequested, this, [this](QPoint pos) {
            if (PanelViews* panel = views())
                panel->togglePanelAt(pos);
        });
        connect(m_control.get(), &InstanceControl::panelRequested, this, [this] {
            if (PanelViews* panel = views())
                panel->showPanelAt(QPoint());
        });
        // "Open" on an alert's notification.
        connect(m_state.get(), &AppState::panelRequested, this, [this] {
            if (PanelViews* panel = views())
                panel->showPanelAt(QPoint());
        });
        m_control->setHasPanel(true);
        // No host shows the item: the panel becomes a window of its own, and the pop-over
        // again once a host appears.
        connect(m_tray.get(), &TrayController::modeChanged, this,
                [this](TrayController::Mode mode) {
                    const bool windowed = mode == TrayController::Mode::window;
                    if (!windowed && mode != TrayController::Mode::statusNotifier &&
                        mode != TrayController::Mode::systemTray)
                        return;
                    m_control->setPanelWindowed(windowed);
                    if (windowed) {
                        if (PanelViews* panel = views()) {
                            panel->setPanelWindowed(true);
                            panel->showPanelAt(QPoint());
                        }
                    } else if (m_views) {
                        m_views->setPanelWindowed(false);
                    }
                });
        if (m_openPanelAtStart) {
            QTimer::singleShot(0, this, [this] {
                if (PanelViews* panel = views())
                    panel->showPanelAt(QPoint());
            });
        }
    }
    m_tray->start();
    TerminationSignals::quitEventLoopOnTermination();
    const int status = QCoreApplication::exec();
    ReliefWorker::requestStop();
    SshCollector::endAll();
    state().saveHistory();

    // Keep-awake ends with the app. Its release is sent without waiting for an answer, so a
    // round trip on the same connection makes sure it left before the process does.
    CoffeeManager& coffee = CoffeeManager::shared();
    if (coffee.isActive()) {
        coffee.stop();
        if (bus.isConnected()) {
            bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"),
                                                    QStringLiteral("Ping")),
                     QDBus::Block, 2000);
        }
    }
    return status;
}
