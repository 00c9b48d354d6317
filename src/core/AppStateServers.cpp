/*
 * Keeps the list of servers with its selection, stores both, and fetches telemetry for the active
 * server. Adding, changing and deleting emit serversChanged, call saveServers and then refreshVps,
 * which starts a numbered fetch; fetchActiveServer hands the outcome to the card, the fleet poller
 * and the alert. Passwords and API keys go to the keyring while the settings hold the rest of each
 * record. m_unreadAccounts names the secrets that could not be read, so that saving does not take
 * them for emptied ones.
 */
#include "AppState.h"

#include "KeychainHelper.h"
#include "NodeCollector.h"
#include "ServerFailure.h"
#include "ServerListJson.h"
#include "SshCollector.h"
#include "SystemTelemetry.h"
#include "linux/SecretStore.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <array>

namespace {

// The two secrets of a record with their store accounts.
std::array<std::pair<QString*, QString>, 2> secretsOf(VpsServerConfig& server)
{
    return {std::pair(&server.password, ServerIds::passwordAccount(server.id)),
            std::pair(&server.apiKey, ServerIds::apiKeyAccount(server.id))};
}

} // namespace

QNetworkAccessManager& AppState::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

AppState::KeychainStatus AppState::secretStoreStatus() const
{
    return SecretStore::shared().status();
}

void AppState::loadServers()
{
    const QVariant stored = m_settings->value(serversStorageKey);
    if (stored.isValid()) {
        // Unreadable data is left where it is; the list starts empty and the next save
        // replaces it.
        if (std::optional<QList<VpsServerConfig>> decoded =
                ServerListJson::decode(stored.toByteArray())) {
            bool secretsInList = false;
            bool allMoved = true;
            for (VpsServerConfig& server : *decoded) {
                for (auto& [value, account] : secretsOf(server)) {
                    if (!value->isEmpty()) {
                        // Secrets of older versions move into the keyring.
                        secretsInList = true;
                        if (KeychainHelper::save(account, *value))
                            continue;
                        allMoved = false;
                    } else if (std::optional<QString> secret = KeychainHelper::load(account)) {
                        *value = *secret;
                    } else if (KeychainHelper::status() != KeychainHelper::Status::available) {
                        // Only a store that is not available marks the account; an available one
                        // without an entry simply means that no secret was saved.
                        m_unreadAccounts.insert(account);
                    }
                }
            }
            m_servers = *decoded;
            Q_EMIT serversChanged();
            // Rewriting the list drops the secrets from it: only once they are in the keyring.
            if (secretsInList && allMoved)
                saveServers();
        }
    }

    const std::optional<QUuid> selected =
        ServerIds::parse(m_settings->value(selectedServerStorageKey).toString());
    // The stored id is not looked up in the list; when no enabled server bears it, activeServer
    // falls back to the first enabled one.
    if (selected)
        m_selectedServerId = *selected;
    else
        m_selectedServerId = m_servers.isEmpty() ? QUuid() : m_servers.constFirst().id;
    Q_EMIT selectedServerIdChanged();
}

void AppState::saveServers()
{
    for (VpsServerConfig server : std::as_const(m_servers)) {
        for (const auto& [value, account] : secretsOf(server)) {
            // An empty value would remove the entry; for a secret that could not be read it
            // would erase the user's password the moment the keyring opens.
            if (value->isEmpty() && m_unreadAccounts.contains(account))
                continue;
            // Once saved, the store and the record agree, so an empty value may remove the entry
            // from now on.
            if (KeychainHelper::save(account, *value))
                m_unreadAccounts.remove(account);
        }
    }
    // The encoder writes empty secrets whatever the records hold.
    m_settings->setValue(serversStorageKey, ServerListJson::encode(m_servers));
    if (m_selectedServerId.isNull())
        m_settings->remove(selectedServerStorageKey);
    else
        m_settings->setValue(selectedServerStorageKey, ServerIds::canonical(m_selectedServerId));
    m_settings->sync();
}

// Completes the records once the keyring has become available. A new fetch follows when a secret
// was filled in, as the login may need it.
void AppState::rereadUnreadSecrets()
{
    if (m_unreadAccounts.isEmpty() || KeychainHelper::status() != KeychainHelper::Status::available)
        return;
    bool changedAny = false;
    for (VpsServerConfig& server : m_servers) {
        for (auto& [value, account] : secretsOf(server)) {
            if (!m_unreadAccounts.contains(account))
                continue;
            const std::optional<QString> secret = KeychainHelper::load(account);
            // The store may have closed again during the load; an account is unmarked only when
            // the answer, even a missing entry, came from an open store.
            if (KeychainHelper::status() != KeychainHelper::Status::available)
                return;
            m_unreadAccounts.remove(account);
            // A secret typed meanwhile is newer than the stored one.
            if (secret && value->isEmpty()) {
                *value = *secret;
                changedAny = true;
            }
        }
    }
    if (changedAny) {
        Q_EMIT serversChanged();
        refreshVps();
    }
}

void AppState::setSelectedServerId(const QUuid& id)
{
    if (m_selectedServerId == id)
        return;
    m_selectedServerId = id;
    Q_EMIT selectedServerIdChanged();
}

// Gives the selected server if it is enabled, else the first enabled one in list order. With A
// selected but disabled, and B and C enabled, this gives B while m_selectedServerId remains A.
std::optional<VpsServerConfig> AppState::activeServer() const
{
    if (!m_selectedServerId.isNull()) {
        for (const VpsServerConfig& server : m_servers) {
            if (server.id == m_selectedServerId && server.isEnabled)
                return server;
        }
    }
    for (const VpsServerConfig& server : m_servers) {
        if (server.isEnabled)
            return server;
    }
    return std::nullopt;
}

VpsServerConfig AppState::activeServerOrDefault() const
{
    return activeServer().value_or(VpsServerConfig{});
}

RemoteFigures AppState::vpsFigures() const
{
    return m_vps ? RemoteCardText::figures(*m_vps) : RemoteFigures{};
}

QVariantList AppState::serverChips() const
{
    QVariantList chips;
    chips.reserve(m_servers.size());
    for (const VpsServerConfig& server : m_servers) {
        // The mark follows the selection, not activeServer, so a disabled server can be marked
        // while another is being fetched.
        chips.append(QVariantMap{
            {QStringLiteral("id"), ServerIds::canonical(server.id)},
            {QStringLiteral("name"), server.name},
            {QStringLiteral("selected"),
             !m_selectedServerId.isNull() && server.id == m_selectedServerId},
        });
    }
    return chips;
}

// Writes a whole record: for a known id, all fields but the jump host are replaced without regard
// to the old ones. A missing or null id gets a new one, and an id not in the list is added as
// given. Only an added server takes the selection.
void AppState::addOrUpdateServer(const std::optional<QUuid>& id, const QString& name,
                                 ServerConnectionType connectionType, const QString& host,
                                 qint64 port, const QString& user, const QString& authType,
                                 const QString& password, const QString& keyPath,
                                 const QString& urlString, const QString& apiKey, bool isEnabled,
                                 const std::optional<QString>& jumpHost)
{
    const bool pl = m_language == AppLanguage::pl;
    VpsServerConfig server;
    server.id = id && !id->isNull() ? *id : QUuid::createUuid();
    server.name = name.trimmed();
    server.host = host.trimmed();
    // An unnamed ssh server on web1 is called web1. An HTTP server gets the general name even if a
    // host is given, and a node is named after the host in its metrics address.
    if (server.name.isEmpty()) {
        if (connectionType == ServerConnectionType::http)
            server.name = pl ? QStringLiteral("Serwer HTTP") : QStringLiteral("HTTP Server");
        else if (connectionType == ServerConnectionType::node)
            server.name = QUrl(NodeCollector::metricsUrl(urlString)).host();
        else if (!server.host.isEmpty())
            server.name = server.host;
        else
            server.name = pl ? QStringLiteral("Serwer SSH") : QStringLiteral("SSH Server");
    }
    server.connectionType = connectionType;
    server.port = port;
    server.user = user.trimmed();
    server.authType = authType;
    server.password = password;
    server.keyPath = keyPath.trimmed();
    server.urlString = urlString.trimmed();
    server.apiKey = apiKey.trimmed();
    server.isEnabled = isEnabled;

    const auto existing =
        std::find_if(m_servers.begin(), m_servers.end(),
                     [&server](const VpsServerConfig& s) { return s.id == server.id; });
    // No value keeps the saved jump host of an existing server; an empty text removes it.
    server.jumpHost = jumpHost                      ? jumpHost->trimmed()
                      : existing != m_servers.end() ? existing->jumpHost
                                                    : QString();
    if (existing != m_servers.end()) {
        *existing = server;
        SshCollector::endShared(server.id); // the next poll logs in with what was saved
        Q_EMIT serversChanged();
    } else {
        m_servers.append(server);
        Q_EMIT serversChanged();
        setSelectedServerId(server.id);
    }
    saveServers();
    refreshVps();
}

// Every record gets a new id, whatever it brought, so nothing in the list is overwritten. The ids
// come before saveServers, which files the secrets under them. The selection moves only if there
// was none.
void AppState::addServers(QList<VpsServerConfig> servers)
{
    if (servers.isEmpty())
        return;
    for (VpsServerConfig& server : servers) {
        server.id = QUuid::createUuid();
        m_servers.append(server);
    }
    Q_EMIT serversChanged();
    if (m_selectedServerId.isNull())
        setSelectedServerId(servers.constFirst().id);
    saveServers();
    refreshVps();
}

void AppState::deleteServer(const QUuid& id)
{
    // The accounts are removed here because saveServers goes through the remaining records only
    // and would leave the secrets of this one behind.
    for (const QString& account : {ServerIds::passwordAccount(id), ServerIds::apiKeyAccount(id)}) {
        KeychainHelper::remove(account);
        m_unreadAccounts.remove(account);
    }
    m_servers.removeIf([&id](const VpsServerConfig& server) { return server.id == id; });
    SshCollector::endShared(id);
    Q_EMIT serversChanged();
    if (m_selectedServerId == id)
        setSelectedServerId(m_servers.isEmpty() ? QUuid() : m_servers.constFirst().id);
    m_newestFetch.remove(id); // a late result of the deleted server is never shown
    saveServers();
    refreshVps();
}

void AppState::selectServer(const QUuid& id)
{
    setSelectedServerId(id);
    saveServers();
    refreshVps();
}

void AppState::selectServerByText(const QString& id)
{
    if (const std::optional<QUuid> parsed = ServerIds::parse(id))
        selectServer(*parsed);
}

void AppState::refreshVps()
{
    const std::optional<VpsServerConfig> server = activeServer();
    if (!server) {
        setVps(std::nullopt);
        updateVpsLoading();
        return;
    }
    // Fetches are neither queued nor cancelled; each one is numbered so that only the newest
    // fetch of the server still active shows its result, whatever order they end in.
    const quint64 generation = ++m_fetchCount;
    // Say server A is fetched as 5, B as 6, then A again as 7. If 5 ends last, the newest number
    // for A is 7, so its result is dropped.
    m_newestFetch.insert(server->id, generation);
    // Counted per server, so that the loading mark can follow the active one, while the fleet
    // poller gets the sum and counts it against its own limit.
    ++m_runningFetches[server->id];
    m_fleet->setActiveRunning(runningFetches());
    updateVpsLoading();
    (void)fetchActiveServer(*server, generation);
}

QCoro::Task<> AppState::fetchActiveServer(VpsServerConfig server, quint64 generation)
{
    QPointer<AppState> self(this);
    // The connection test itself, so that a failure reads as the form's test would say it
    // (the card and the server-down alert show that sentence).
    // Polls share one SSH login; the form's connection test does not.
    SshOptions ssh = m_environment.ssh;
    ssh.shareConnection = true;
    QCoro::Task<ConnectionTestResult> fetch =
        ServerFailure::check(network(), server, m_language, std::move(ssh));
    ConnectionTestResult result = co_await std::move(fetch);
    if (!self)
        co_return;
    // The count goes down even when the result is dropped, or the loading mark and the poller's
    // slots would stay taken.
    if (--m_runningFetches[server.id] <= 0)
        m_runningFetches.remove(server.id);
    m_fleet->setActiveRunning(runningFetches());
    const std::optional<VpsServerConfig> active = activeServer();
    if (active && active->id == server.id && m_newestFetch.value(server.id) == generation) {
        if (result.telemetry) {
            m_vpsFailure.reset();
        } else {
            // A run of failures of one server keeps the time of its first; a success in between,
            // or a failure of another server, starts a new time.
            const bool again = m_vpsFailure && m_vpsFailure->server == server.id;
            m_vpsFailure = VpsFailure{server.id, result.message,
                                      again ? m_vpsFailure->since : QDateTime::currentDateTime()};
        }
        // Comes before the telemetry is moved into setVps, since the poller reads the sample from
        // the result.
        m_fleet->applyActiveResult(server.id, result);
        const bool answered = result.telemetry.has_value();
        // Comes after m_vpsFailure is settled, so that a reader of vpsFailure woken by vpsChanged
        // gets the new line.
        setVps(std::move(result.telemetry));
        feedServerAlert(server, answered, result.message);
    }
    updateVpsLoading();
}

// Empty while there is telemetry, and empty after a switch to another server until that server
// itself fails.
QString AppState::vpsFailure() const
{
    const std::optional<VpsServerConfig> active = activeServer();
    if (!m_vpsFailure || m_vps || !active || active->id != m_vpsFailure->server)
        return {};
    return ServerFailure::line(m_vpsFailure->sentence, m_vpsFailure->since, m_language);
}

// A missing password alone is not enough: the account must also be one the keyring could not give.
// A record that was saved without a password yields false.
bool AppState::needsPassword(const VpsServerConfig& server) const
{
    return server.connectionType == ServerConnectionType::ssh &&
           server.authType == QLatin1String("password") && server.password.isEmpty() &&
           m_unreadAccounts.contains(ServerIds::passwordAccount(server.id));
}

bool AppState::activeServerNeedsPassword() const
{
    const std::optional<VpsServerConfig> active = activeServer();
    return active && needsPassword(*active);
}

int AppState::runningFetches() const
{
    int total = 0;
    for (const int running : m_runningFetches)
        total += running;
    return total;
}

// Must run after a change of the active server or of the counts. Fetches of servers no longer
// active do not keep the mark on.
void AppState::updateVpsLoading()
{
    const std::optional<VpsServerConfig> active = activeServer();
    const bool loading = active && m_runningFetches.value(active->id) > 0;
    if (loading == m_isVpsLoading)
        return;
    m_isVpsLoading = loading;
    Q_EMIT isVpsLoadingChanged();
}

void AppState::setVps(std::optional<VpsTelemetry> vps)
{
    m_vps = std::move(vps);
    Q_EMIT vpsChanged();
}
