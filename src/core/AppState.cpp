#include "AppState.h"

#include "CoffeeManager.h"
#include "MemoryHistoryFile.h"
#include "SshInputParser.h"
#include "SystemTelemetry.h"
#include "linux/Boot.h"
#include "linux/LoginItem.h"
#include "linux/RootFileSystem.h"
#include "linux/SecretStore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

AppState::AppState(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_coffee(m_environment.coffee ? m_environment.coffee : &CoffeeManager::shared()),
      m_settings(std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat))
{
    // The samples and the process list are left out: a refresh announces them together.
    for (auto signal :
         {&AppState::isCompactChanged, &AppState::launchAtLoginChanged,
          &AppState::statusMessageChanged, &AppState::showReactorPopoverChanged,
          &AppState::languageChanged, &AppState::serversChanged, &AppState::selectedServerIdChanged,
          &AppState::vpsChanged, &AppState::isVpsLoadingChanged,
          &AppState::serverTestMessageChanged, &AppState::isTestingServerChanged,
          &AppState::serverFormChanged, &AppState::alertSwitchesChanged}) {
        connect(this, signal, this, &AppState::changed);
    }
    // The active server follows the list and the selection; the spinner follows the active
    // server.
    connect(this, &AppState::serversChanged, this, &AppState::activeServerChanged);
    connect(this, &AppState::selectedServerIdChanged, this, &AppState::activeServerChanged);
    connect(this, &AppState::activeServerChanged, this, &AppState::updateVpsLoading);
    connect(this, &AppState::activeServerChanged, this, &AppState::followActiveServerForAlerts);
    // Secrets that could not be read while the keyring was locked are read once it opens.
    SecretStore& secrets = SecretStore::shared();
    connect(&secrets, &SecretStore::statusChanged, this, &AppState::secretStoreStatusChanged);
    connect(&secrets, &SecretStore::statusChanged, this, &AppState::rereadUnreadSecrets);

    m_discoveredSshKeys = SshInputParser::discoverLocalSshKeys(m_environment.home);
    // The line carries the keep-awake cup, so it follows the controller at once.
    connect(m_coffee, &CoffeeManager::isActiveChanged, this, &AppState::changed);

    m_stats = SystemTelemetry::shared().fetchLocalStats(m_environment.systemRoot.constData());
    m_launchAtLogin = LoginItem::isEnabled();
    m_rootFileSystemType = RootFileSystem::read(m_environment.systemRoot);
    restoreLanguage();
    setUpAlerts();
    setUpFleet();
    loadServers();
    // A second sample at once, so the panel has data before the first tick.
    refreshLocal();
    refreshVps();

    // A precise timer: the line should move every 4 s, not drift with coarse-timer slack.
    m_localTimer.setTimerType(Qt::PreciseTimer);
    m_localTimer.setInterval(4000);
    connect(&m_localTimer, &QTimer::timeout, this, &AppState::refreshLocal);
    m_localTimer.start();

    if (m_environment.remoteTimer) {
        m_vpsTimer.setTimerType(Qt::PreciseTimer);
        m_vpsTimer.setInterval(25000);
        connect(&m_vpsTimer, &QTimer::timeout, this, [this] {
            // A poll still running (a server that answers slowly) is not joined by another.
            const std::optional<VpsServerConfig> server = activeServer();
            if (server && m_runningFetches.value(server->id) > 0)
                return;
            refreshVps();
        });
        m_vpsTimer.start();
    }
}

AppState::~AppState() = default;

QString AppState::settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zentrova/zentrova.conf");
}

void AppState::setIsCompact(bool compact)
{
    if (m_isCompact == compact)
        return;
    m_isCompact = compact;
    Q_EMIT isCompactChanged();
}

void AppState::refreshLocal()
{
    const SystemTelemetry& telemetry = SystemTelemetry::shared();
    m_stats = telemetry.fetchLocalStats(m_environment.systemRoot.constData());
    const qint64 now = monotonicMs();
    m_memoryHistory.append(m_stats.ramRead ? std::optional(m_stats.ramPercent) : std::nullopt,
                           m_stats.swapRead ? std::optional(m_stats.usedSwapGB) : std::nullopt,
                           now);
    feedLocalAlerts(now);
    Q_EMIT statsChanged();
    if (m_hogsWatched)
        scanHogs();
    // One `changed` per refresh, so the top-bar item is updated once per tick.
    Q_EMIT changed();
}

qint64 AppState::monotonicMs() const
{
    return m_environment.clockMs ? m_environment.clockMs() : Boot::clockMs();
}

qint64 AppState::wallMs() const
{
    if (m_environment.wallClockMs)
        return m_environment.wallClockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void AppState::keepHistory(const QString& path)
{
    // Without the boot's id a file from before a reboot could not be told apart: keep nothing.
    m_bootId = Boot::id(m_environment.systemRoot);
    if (m_bootId.isEmpty() || path.isEmpty())
        return;
    m_historyPath = path;
    const MemoryHistoryFile::Clocks now{monotonicMs(), wallMs()};
    m_memoryHistory.prepend(
        MemoryHistoryFile::decode(MemoryHistoryFile::load(path), now, m_bootId));
    m_historyTimer.setInterval(5 * 60 * 1000);
    connect(&m_historyTimer, &QTimer::timeout, this, &AppState::saveHistory, Qt::UniqueConnection);
    m_historyTimer.start();
}

bool AppState::saveHistory()
{
    if (m_historyPath.isEmpty())
        return false;
    const MemoryHistoryFile::Clocks now{monotonicMs(), wallMs()};
    return MemoryHistoryFile::save(m_historyPath,
                                   MemoryHistoryFile::encode(m_memoryHistory, now, m_bootId));
}

void AppState::quitApp()
{
    QCoreApplication::quit();
}
