#pragma once

#include "AlertKind.h"
#include "AlertMachine.h"
#include "AlertMessages.h"
#include "Alerts.h"
#include "AppLanguage.h"
#include "CoffeeDuration.h"
#include "FleetPoller.h"
#include "KeychainHelper.h"
#include "KillConfirmation.h"
#include "L10n.h"
#include "LocalStats.h"
#include "MemoryHistory.h"
#include "MenuBarText.h"
#include "ProcessHog.h"
#include "RemoteCardText.h"
#include "RemoteTelemetry.h"
#include "SshCollector.h"
#include "VpsServerConfig.h"
#include "VpsTelemetry.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CoffeeManager;
class QNetworkAccessManager;
class QSettings;

// The one store of everything the top-bar line and the panel show, and the operations the
// user can call. Lives on the GUI thread; every property announces its change, and `changed`
// follows any change so that views built from several properties can rebuild once.
class AppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(LocalStats stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(QList<ProcessHog> hogs READ hogs NOTIFY hogsChanged)
    Q_PROPERTY(bool isCompact READ isCompact WRITE setIsCompact NOTIFY isCompactChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool showReactorPopover MEMBER m_showReactorPopover NOTIFY showReactorPopoverChanged)
    Q_PROPERTY(AppLanguage language READ language WRITE setLanguage NOTIFY languageChanged)
    // Every fixed text in the current language, by key name, for the views.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY languageChanged)

    Q_PROPERTY(ReactorStatus reactorStatus READ reactorStatus NOTIFY changed)
    Q_PROPERTY(ReactorAdvice reactorAdvice READ reactorAdvice NOTIFY changed)
    Q_PROPERTY(QString menuBarText READ menuBarText NOTIFY changed)
    // The memory card's line on memory stalls; empty when they are too small to tell.
    Q_PROPERTY(QString memoryStallText READ memoryStallText NOTIFY changed)
    // A relief action is under way (the panel shows it and holds both buttons meanwhile).
    Q_PROPERTY(bool isFlushingCache READ isFlushingCache NOTIFY reliefRunningChanged)
    Q_PROPERTY(bool isPurgingModels READ isPurgingModels NOTIFY reliefRunningChanged)
    // A TERM or KILL of a process the session depends on, waiting to be confirmed.
    Q_PROPERTY(
        KillConfirmation killConfirmation READ killConfirmation NOTIFY killConfirmationChanged)

    // Remote servers: the list, the selection, the latest sample of the active one.
    Q_PROPERTY(QList<VpsServerConfig> servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(QUuid selectedServerId READ selectedServerId WRITE setSelectedServerId NOTIFY
                   selectedServerIdChanged)
    Q_PROPERTY(bool hasActiveServer READ hasActiveServer NOTIFY activeServerChanged)
    Q_PROPERTY(VpsServerConfig activeServer READ activeServerOrDefault NOTIFY activeServerChanged)
    Q_PROPERTY(bool hasVps READ hasVps NOTIFY vpsChanged)
    Q_PROPERTY(RemoteFigures vpsFigures READ vpsFigures NOTIFY vpsChanged)
    // One entry per server for the panel's chips: id (text), name, selected.
    Q_PROPERTY(QVariantList serverChips READ serverChips NOTIFY activeServerChanged)
    Q_PROPERTY(bool isVpsLoading READ isVpsLoading NOTIFY isVpsLoadingChanged)
    // Why the active server's last fetch failed and since when ("<sentence> (since 14:02)");
    // empty while it has not failed (the first fetch still running reads as connecting).
    Q_PROPERTY(QString vpsFailure READ vpsFailure NOTIFY vpsChanged)
    // The active server logs in with a password that could not be read this run (no secret
    // service, or a locked one): the user has to type it again.
    Q_PROPERTY(
        bool activeServerNeedsPassword READ activeServerNeedsPassword NOTIFY activeServerChanged)
    // Every server is polled, not only the active one (stored; on by default).
    Q_PROPERTY(bool watchAllServers READ watchAllServers WRITE setWatchAllServers NOTIFY
                   watchAllServersChanged)
    // One entry per server, in list order, for the manager's table and the panel's strip:
    // id, name, type, state ("online", "failing", "unknown"), failure, ram, load, disk,
    // lastSeen, active.
    Q_PROPERTY(QVariantList fleet READ fleet NOTIFY fleetChanged)
    // Whether passwords and tokens outlive this run (the keyring may be locked or missing).
    Q_PROPERTY(
        KeychainStatus secretStoreStatus READ secretStoreStatus NOTIFY secretStoreStatusChanged)

    // The server form.
    Q_PROPERTY(QString serverTestMessage READ serverTestMessage NOTIFY serverTestMessageChanged)
    Q_PROPERTY(bool isTestingServer READ isTestingServer NOTIFY isTestingServerChanged)
    Q_PROPERTY(ServerConnectionType inputServerConnectionType MEMBER m_inputServerConnectionType
                   NOTIFY serverFormChanged)
    Q_PROPERTY(
        QString inputServerQuickConnect MEMBER m_inputServerQuickConnect NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerName MEMBER m_inputServerName NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerHost MEMBER m_inputServerHost NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerPort MEMBER m_inputServerPort NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerUser MEMBER m_inputServerUser NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerAuthType MEMBER m_inputServerAuthType NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerPassword MEMBER m_inputServerPassword NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerKeyPath MEMBER m_inputServerKeyPath NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerUrl MEMBER m_inputServerUrl NOTIFY serverFormChanged)
    Q_PROPERTY(QString inputServerKey MEMBER m_inputServerKey NOTIFY serverFormChanged)
    Q_PROPERTY(QUuid editingServerId READ editingServerId NOTIFY serverFormChanged)
    Q_PROPERTY(bool isShowingAddServer READ isShowingAddServer NOTIFY serverFormChanged)
    Q_PROPERTY(bool lastTestFailed READ lastTestFailed NOTIFY serverFormChanged)
    Q_PROPERTY(
        bool showAdvancedServerOptions MEMBER m_showAdvancedServerOptions NOTIFY serverFormChanged)
    // The concrete Host names of the user's ssh configuration, offered under the address field.
    Q_PROPERTY(QStringList sshConfigHosts READ sshConfigHosts NOTIFY serverFormChanged)
    // The jump host the server is reached through ("via bastion"); empty: directly.
    Q_PROPERTY(QString inputServerVia READ inputServerVia NOTIFY serverFormChanged)
    Q_PROPERTY(QStringList discoveredSshKeys READ discoveredSshKeys WRITE setDiscoveredSshKeys
                   NOTIFY discoveredSshKeysChanged)

    // The notification switch of each alert kind, by kind name ("memory_critical", ...).
    Q_PROPERTY(QVariantMap alertSwitches READ alertSwitches NOTIFY alertSwitchesChanged)

public:
    static inline const QString languageStorageKey =
        QStringLiteral("com.larkwell.Zentrova.language");
    static inline const QString serversStorageKey = QStringLiteral("com.larkwell.Zentrova.servers");
    static inline const QString selectedServerStorageKey =
        QStringLiteral("com.larkwell.Zentrova.selectedServerId");
    static inline const QString watchAllServersStorageKey =
        QStringLiteral("com.larkwell.Zentrova.watchAllServers");
    // Followed by the kind's name: "com.larkwell.Zentrova.alerts.memory_critical", ...
    static inline const QString alertStorageKeyPrefix =
        QStringLiteral("com.larkwell.Zentrova.alerts.");

    using KeychainStatus = KeychainHelper::Status;

    // Where the store reads the system from: "/" for this machine, a fixture tree in tests.
    struct Environment {
        QByteArray systemRoot = "/";
        CoffeeManager* coffee = nullptr; // nullptr: the shared keep-awake controller
        QUrl modelServerUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"));
        SshOptions ssh = {};             // how remote servers are reached over SSH
        QString home = QDir::homePath(); // where the SSH keys are looked for
        bool remoteTimer = true;         // the 25-s polls: the active server's, the others'
        qint64 fleetIntervalMs = 25000;  // how often each of the other servers is polled
        // The monotonic clock of the memory history and the alerts, in ms (empty: the time since
        // boot, suspended time included).
        std::function<qint64()> clockMs = {};
        // The wall clock, milliseconds since 1970, for the kept history (empty: the system's).
        std::function<qint64()> wallClockMs = {};
        // Where the alerts' notifications go; none: the alerts are kept but nobody is told.
        std::optional<QDBusConnection> notificationBus = std::nullopt;
    };

    explicit AppState(QObject* parent = nullptr) : AppState(Environment{}, parent) {}
    explicit AppState(Environment environment, QObject* parent = nullptr);
    ~AppState() override;

    [[nodiscard]] const LocalStats& stats() const { return m_stats; }
    // RAM percent and swap in use over the last 15 minutes, a sample per local refresh.
    [[nodiscard]] const MemoryHistory& memoryHistory() const { return m_memoryHistory; }
    // Keeps the memory history in `path` across restarts: puts back what an earlier run of
    // this boot left there (if younger than 15 minutes), then writes it every 5 minutes.
    // Only one process of a session should: the running instance, not a one-off --print.
    void keepHistory(const QString& path);
    // Writes the history now (at quit); false when it is not kept or could not be written.
    bool saveHistory();
    [[nodiscard]] const QList<ProcessHog>& hogs() const { return m_hogs; }
    [[nodiscard]] bool isCompact() const { return m_isCompact; }
    void setIsCompact(bool compact);
    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    // Empty when no message is shown.
    [[nodiscard]] const QString& statusMessage() const { return m_statusMessage; }
    [[nodiscard]] bool showReactorPopover() const { return m_showReactorPopover; }
    [[nodiscard]] AppLanguage language() const { return m_language; }
    [[nodiscard]] const QVariantMap& texts() const;

    [[nodiscard]] ReactorStatus reactorStatus() const;
    [[nodiscard]] ReactorAdvice reactorAdvice() const;
    [[nodiscard]] QString menuBarText() const;
    [[nodiscard]] QString memoryStallText() const;

    Q_INVOKABLE void refreshLocal();
    // The heaviest processes are looked for only while someone can see them: watching starts
    // with a scan at once, and every local refresh scans again until watching ends. Unwatched,
    // `hogs` keeps the last list and a refresh costs no process scan.
    void setHogsWatched(bool watched);
    [[nodiscard]] bool hogsWatched() const { return m_hogsWatched; }
    Q_INVOKABLE [[nodiscard]] QString t(L10nKey key) const;
    Q_INVOKABLE void toggleLanguage();
    Q_INVOKABLE void setLanguage(AppLanguage language);
    Q_INVOKABLE void quitApp();

    // Local actions; each reports its outcome in statusMessage, which clears itself.
    // A listed process that holds the session together (ProcessHog::sessionRole) is not
    // signalled at once: the request waits in killConfirmation for confirmKill() or
    // cancelKill().
    Q_INVOKABLE void killHog(qint32 pid, const QString& name, bool force);
    [[nodiscard]] const KillConfirmation& killConfirmation() const { return m_killConfirmation; }
    // Sends the waiting signal to the process that was listed when it was asked for.
    Q_INVOKABLE void confirmKill();
    Q_INVOKABLE void cancelKill();
    Q_INVOKABLE void purgeMemory();
    Q_INVOKABLE void unloadAIModels();
    [[nodiscard]] bool isFlushingCache() const { return m_flushRuns > 0; }
    [[nodiscard]] bool isPurgingModels() const { return m_unloadRuns > 0; }
    Q_INVOKABLE void toggleLaunchAtLogin();

    // Keep-awake on (or off) from the panel, with its outcome as the status message.
    Q_INVOKABLE void toggleCoffee(CoffeeDuration duration);
    // Keep-awake for a duration, or off when none is given, from outside the panel
    // (command line, shortcut). Returns the status message it showed.
    QString setKeepAwake(std::optional<CoffeeDuration> duration);
    [[nodiscard]] CoffeeManager& coffee() const { return *m_coffee; }

    // --- remote servers ---------------------------------------------------------------------

    [[nodiscard]] const QList<VpsServerConfig>& servers() const { return m_servers; }
    // Null when nothing is selected.
    [[nodiscard]] const QUuid& selectedServerId() const { return m_selectedServerId; }
    // Sets the selection only; a view that picks a server then calls saveServers() and
    // refreshVps() (which is what selectServer() does).
    void setSelectedServerId(const QUuid& id);
    // The server being polled: the selected one when it exists and is enabled, else the first
    // enabled one.
    [[nodiscard]] std::optional<VpsServerConfig> activeServer() const;
    [[nodiscard]] bool hasActiveServer() const { return activeServer().has_value(); }
    // The watched server answered its last fetch (false while none came yet).
    [[nodiscard]] bool activeServerOnline() const;
    [[nodiscard]] VpsServerConfig activeServerOrDefault() const;
    [[nodiscard]] const std::optional<VpsTelemetry>& vps() const { return m_vps; }
    [[nodiscard]] bool hasVps() const { return m_vps.has_value(); }
    [[nodiscard]] RemoteFigures vpsFigures() const;
    [[nodiscard]] QVariantList serverChips() const;
    [[nodiscard]] bool isVpsLoading() const { return m_isVpsLoading; }
    [[nodiscard]] QString vpsFailure() const;
    [[nodiscard]] bool needsPassword(const VpsServerConfig& server) const;
    [[nodiscard]] bool activeServerNeedsPassword() const;
    [[nodiscard]] KeychainStatus secretStoreStatus() const;

    Q_INVOKABLE void loadServers();
    Q_INVOKABLE void saveServers();
    void addOrUpdateServer(const std::optional<QUuid>& id, const QString& name,
                           ServerConnectionType connectionType, const QString& host, qint64 port,
                           const QString& user, const QString& authType, const QString& password,
                           const QString& keyPath, const QString& urlString, const QString& apiKey,
                           bool isEnabled, const std::optional<QString>& jumpHost = std::nullopt);
    // Appends new servers (fresh ids) in one step, the selection left as it is (the first one
    // selected when there was none), stored and their secrets kept once.
    void addServers(QList<VpsServerConfig> servers);
    Q_INVOKABLE void deleteServer(const QUuid& id);
    Q_INVOKABLE void selectServer(const QUuid& id);
    Q_INVOKABLE void selectServerByText(const QString& id);
    Q_INVOKABLE void refreshVps();

    [[nodiscard]] bool watchAllServers() const { return m_watchAllServers; }
    void setWatchAllServers(bool watch);
    // What is known of a server (its latest sample or failure); null for one not in the list.
    [[nodiscard]] const ServerStatus* serverStatus(const QUuid& id) const
    {
        return m_fleet->status(id);
    }
    [[nodiscard]] QVariantList fleet() const;
    // Polls every watched server now, without spreading (a one-off print wants them all).
    void pollAllServersNow();
    // Every watched server has an answer or a failure.
    [[nodiscard]] bool allServersPolled() const { return m_fleet->roundDone(); }
    [[nodiscard]] const FleetPoller& fleetPoller() const { return *m_fleet; }

    // --- the server form --------------------------------------------------------------------

    // Empty when no test result is shown.
    [[nodiscard]] const QString& serverTestMessage() const { return m_serverTestMessage; }
    [[nodiscard]] bool isTestingServer() const { return m_isTestingServer; }
    // The form's result line; the server manager also shows its own outcomes there.
    void setServerTestMessage(const QString& message);
    [[nodiscard]] ServerConnectionType inputServerConnectionType() const
    {
        return m_inputServerConnectionType;
    }
    [[nodiscard]] const QString& inputServerQuickConnect() const
    {
        return m_inputServerQuickConnect;
    }
    [[nodiscard]] const QString& inputServerName() const { return m_inputServerName; }
    [[nodiscard]] const QString& inputServerHost() const { return m_inputServerHost; }
    [[nodiscard]] const QString& inputServerPort() const { return m_inputServerPort; }
    [[nodiscard]] const QString& inputServerUser() const { return m_inputServerUser; }
    [[nodiscard]] const QString& inputServerAuthType() const { return m_inputServerAuthType; }
    [[nodiscard]] const QString& inputServerPassword() const { return m_inputServerPassword; }
    [[nodiscard]] const QString& inputServerKeyPath() const { return m_inputServerKeyPath; }
    [[nodiscard]] const QString& inputServerUrl() const { return m_inputServerUrl; }
    [[nodiscard]] const QString& inputServerKey() const { return m_inputServerKey; }
    [[nodiscard]] const QStringList& sshConfigHosts() const { return m_sshConfigHosts; }
    [[nodiscard]] QString inputServerVia() const
    {
        return m_inputServerJumpHost.isEmpty() ? m_aliasJumpHost : m_inputServerJumpHost;
    }
    void setInputServerConnectionType(ServerConnectionType type);
    void setInputServerQuickConnect(const QString& text);
    void setInputServerName(const QString& text);
    void setInputServerHost(const QString& text);
    void setInputServerPort(const QString& text);
    void setInputServerUser(const QString& text);
    void setInputServerAuthType(const QString& text);
    void setInputServerPassword(const QString& text);
    void setInputServerKeyPath(const QString& text);
    void setInputServerUrl(const QString& text);
    void setInputServerKey(const QString& text);
    // Null when adding.
    [[nodiscard]] const QUuid& editingServerId() const { return m_editingServerId; }
    [[nodiscard]] bool isShowingAddServer() const { return m_isShowingAddServer; }
    [[nodiscard]] bool lastTestFailed() const { return m_lastTestFailed; }
    [[nodiscard]] bool showAdvancedServerOptions() const { return m_showAdvancedServerOptions; }
    [[nodiscard]] const QStringList& discoveredSshKeys() const { return m_discoveredSshKeys; }
    void setDiscoveredSshKeys(const QStringList& keys);
    // Looks for the key files in the SSH folder again (the server manager does when it appears
    // and when the key choice is made).
    Q_INVOKABLE void rediscoverSshKeys();

    Q_INVOKABLE void startAddServer();
    Q_INVOKABLE void startEditServer(const VpsServerConfig& server);
    Q_INVOKABLE void startEditServerById(const QUuid& id);
    Q_INVOKABLE void cancelServerEdit();
    Q_INVOKABLE void applyMagicPaste(const QString& text);
    // Resolves a pasted alias of the ssh configuration and fills the form from it.
    QCoro::Task<> lookUpAlias(QString alias, bool keepUser, bool keepPort);
    QCoro::Task<ConnectionTestResult> testServer(VpsServerConfig server);
    // Tests the form's server and saves it when the test succeeds; true when it was saved.
    QCoro::Task<bool> connectAndSaveServer();
    // For the form's button: starts connectAndSaveServer() and reports through the properties.
    Q_INVOKABLE void connectAndSave();
    Q_INVOKABLE void saveCurrentServerIgnoringTest();
    // A connection field was edited: the failed test's line, which was about the old value, goes.
    Q_INVOKABLE void dismissFailedTest();
    // The way to a server whose password is needed: the manager opens its edit form with the
    // password field focused.
    Q_INVOKABLE void askForPassword(const QString& id);
    Q_INVOKABLE void askForActiveServerPassword();
    // The panel's way into the server manager: prepares the form (an empty add form, or the
    // table without a form) and asks the application to show the window.
    Q_INVOKABLE void openServerManager(bool startAdding);

    // The settings file behind the store (an INI file under the user's config directory).
    [[nodiscard]] static QString settingsPath();

    // --- alerts -----------------------------------------------------------------------------

    [[nodiscard]] const Alerts& alerts() const { return m_alerts; }
    // The names of the kinds firing now ("memory_critical", ...).
    [[nodiscard]] QStringList firingAlerts() const;
    [[nodiscard]] QVariantMap alertSwitches() const;
    // Turns a kind's notifications on or off and stores the choice; off also takes its
    // notification off the screen.
    Q_INVOKABLE void setAlertEnabled(const QString& kind, bool enabled);

Q_SIGNALS:
    void statsChanged();
    void hogsChanged();
    void isCompactChanged();
    void launchAtLoginChanged();
    void statusMessageChanged();
    void reliefRunningChanged();
    void killConfirmationChanged();
    void showReactorPopoverChanged();
    void languageChanged();
    void serversChanged();
    void selectedServerIdChanged();
    void activeServerChanged();
    void vpsChanged();
    void isVpsLoadingChanged();
    void watchAllServersChanged();
    void fleetChanged();
    void secretStoreStatusChanged();
    void serverTestMessageChanged();
    void isTestingServerChanged();
    void serverFormChanged();
    // A pasted alias of the ssh configuration filled the form.
    void aliasResolved(const QString& alias);
    void discoveredSshKeysChanged();
    // The server manager window should be shown (or brought forward).
    void serverManagerRequested();
    void alertSwitchesChanged();
    // An alert fired or cleared.
    void alertsChanged();
    // The user asked for the panel from a notification ("Open").
    void panelRequested();
    // The form's field that should take the keyboard focus: "address" or "password".
    void formFocusRequested(const QString& field);
    void changed();

private Q_SLOTS:
    void notificationActionInvoked(uint id, const QString& actionKey);

private:
    // The stored switches, and the notifications' actions heard from the bus.
    void setUpAlerts();
    void feedLocalAlerts(qint64 nowMs);
    // After a poll of the active server that is shown: its failure sentence, or none.
    void feedServerAlert(const VpsServerConfig& server, bool answered, const QString& failure);
    void followActiveServerForAlerts();
    // The others' server-down alerts: one notification for all of them, sent at most once a
    // minute, so that a network gone for fifty servers is one message.
    void feedFleetAlert(const VpsServerConfig& server, bool answered, const QString& failure);
    void flushFleetAlerts();
    void resetFleetAlerts();
    QCoro::Task<> sendNotification(quint32* idSlot, quint64* sendSlot, AlertMessages::Text text,
                                   bool critical);
    void applyAlert(AlertKind kind, const std::optional<AlertTransition>& transition,
                    const AlertMessages::Text& text);
    QCoro::Task<> sendAlert(AlertKind kind, AlertMessages::Text text, bool critical);
    void closeAlert(AlertKind kind);
    void restoreLanguage();
    [[nodiscard]] qint64 monotonicMs() const;
    [[nodiscard]] qint64 wallMs() const;
    void scanHogs();
    void sendKill(qint32 pid, const QString& name, bool force, quint64 startTime);
    void setKillConfirmation(KillConfirmation confirmation);
    QCoro::Task<> purgeMemoryTask();
    QCoro::Task<> unloadAIModelsTask();
    void showStatus(const QString& message, std::chrono::milliseconds clearAfter);
    [[nodiscard]] QString coffeeOutcomeMessage() const;
    void storeLanguage();

    void rereadUnreadSecrets();
    QCoro::Task<> fetchActiveServer(VpsServerConfig server, quint64 generation);
    void updateVpsLoading();
    [[nodiscard]] int runningFetches() const;
    void followServersInFleet();
    void setUpFleet();
    void setVps(std::optional<VpsTelemetry> vps);
    void setIsTestingServer(bool testing);
    [[nodiscard]] VpsServerConfig
    buildDraftServerConfig(const std::optional<QString>& resolvedName) const;
    // The ssh configuration whose Host names the form lists.
    [[nodiscard]] QString sshConfigFile() const;
    [[nodiscard]] QNetworkAccessManager& network();
    template <typename T> void setFormField(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT serverFormChanged();
    }

    Environment m_environment;
    CoffeeManager* m_coffee;
    std::unique_ptr<QSettings> m_settings;

    LocalStats m_stats;
    MemoryHistory m_memoryHistory;
    QList<ProcessHog> m_hogs;
    KillConfirmation m_killConfirmation;
    bool m_hogsWatched = false;
    bool m_isCompact = false;
    bool m_launchAtLogin = false;
    QString m_statusMessage;
    int m_flushRuns = 0;  // purgeMemory() runs under way
    int m_unloadRuns = 0; // unloadAIModels() runs under way
    bool m_showReactorPopover = false;
    AppLanguage m_language = AppLanguage::en;
    mutable QVariantMap m_texts;  // built on first use, again after a language change
    QString m_rootFileSystemType; // "EXT4", ...; empty when unknown

    QList<VpsServerConfig> m_servers;
    QUuid m_selectedServerId;
    std::optional<VpsTelemetry> m_vps;
    bool m_isVpsLoading = false;
    // The failures in a row of one server's fetches: the newest sentence, and the first time.
    struct VpsFailure {
        QUuid server;
        QString sentence;
        QDateTime since;
    };
    std::optional<VpsFailure> m_vpsFailure;
    // Accounts whose secret could not be read (keyring locked or missing): their empty values
    // are not written back, which would erase the stored secret once the keyring opens.
    QSet<QString> m_unreadAccounts;
    // Every fetch gets a number; only the newest one started for a server may show its result.
    quint64 m_fetchCount = 0;
    QHash<QUuid, quint64> m_newestFetch;
    QHash<QUuid, int> m_runningFetches;

    QString m_serverTestMessage;
    bool m_isTestingServer = false;
    ServerConnectionType m_inputServerConnectionType = ServerConnectionType::ssh;
    QString m_inputServerQuickConnect;
    QString m_inputServerName;
    QString m_inputServerHost;
    QString m_inputServerPort = QStringLiteral("22");
    QString m_inputServerUser = QStringLiteral("root");
    QString m_inputServerAuthType = QStringLiteral("password");
    QString m_inputServerPassword;
    QString m_inputServerKeyPath = QStringLiteral("~/.ssh/id_ed25519");
    QString m_inputServerUrl;
    QString m_inputServerKey;
    QString m_inputServerJumpHost; // pasted with "-J" or kept from the record
    QString m_aliasJumpHost;       // the ProxyJump ssh's configuration gives the alias
    QStringList m_sshConfigHosts;
    quint64 m_aliasLookups = 0; // only the newest lookup fills the form
    QUuid m_editingServerId;
    bool m_isShowingAddServer = false;
    bool m_lastTestFailed = false;
    bool m_showAdvancedServerOptions = false;
    QStringList m_discoveredSshKeys;
    // Bumped whenever the form is opened or closed: a test that outlives its form is dropped.
    quint64 m_formSession = 0;
    int m_runningTests = 0;

    Alerts m_alerts;
    // The notification on screen for each kind (0: none), so the next one replaces it.
    std::array<quint32, AlertKinds::all.size()> m_alertNotificationIds{};
    // Bumped per notification sent for a kind: a late answer does not overwrite a newer id.
    std::array<quint64, AlertKinds::all.size()> m_alertSends{};
    QUuid m_alertServerId; // the server the down alert is about
    bool m_notificationServerMissingTold = false;

    QTimer m_localTimer;
    QTimer m_historyTimer;
    QString m_historyPath; // empty: the history is not kept
    QByteArray m_bootId;
    QTimer m_vpsTimer;
    std::unique_ptr<FleetPoller> m_fleet;
    bool m_watchAllServers = true;
    QHash<QUuid, AlertMachine> m_fleetAlerts; // the others' down alerts, by server
    // The others' transitions not told yet: summary and body of the latest, and how many.
    struct FleetAlertNews {
        AlertMessages::Text text;
        bool fired = false;
        int count = 0;
    };
    std::optional<FleetAlertNews> m_fleetNews;
    QTimer m_fleetAlertGap;
    quint32 m_fleetNotificationId = 0;
    quint64 m_fleetSends = 0;
    QNetworkAccessManager* m_network = nullptr; // made on first use
};
