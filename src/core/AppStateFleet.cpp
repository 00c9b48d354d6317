/*
 * Polls the listed servers through a FleetPoller and shapes their latest status into rows for a
 * view. setUpFleet must run first, since the other methods use the poller without checking for it.
 * Its results go two ways: a status change makes views read fleet() again, and each reported poll
 * feeds the fleet alerts. Changes to the server list or the selection reach the poller through
 * followServersInFleet, which also drops alert machines that no longer apply.
 */
#include "AppState.h"

#include "PromCollector.h"
#include "ServerFailure.h"
#include "ServerListJson.h"

#include <QLocale>
#include <QSettings>
#include <cmath>

namespace {

// Rounds to a whole percent, so 41.6 reads "42%"; a missing figure reads "--" and is not mistaken
// for zero.
QString percentText(std::optional<double> percent)
{
    return percent ? QString::number(std::lround(*percent)) + u'%' : QStringLiteral("--");
}

QString stateName(ServerStatus::State state)
{
    switch (state) {
    case ServerStatus::State::online:
        return QStringLiteral("online");
    case ServerStatus::State::failing:
        return QStringLiteral("failing");
    case ServerStatus::State::notPolled:
        break;
    }
    return QStringLiteral("unknown");
}

// The list is taken by value because the coroutine outlives the caller's statement. The network
// manager is a reference and must live until the task ends.
QCoro::Task<QList<ConnectionTestResult>> checkThroughPrometheus(QNetworkAccessManager& network,
                                                                QList<VpsServerConfig> servers,
                                                                AppLanguage lang)
{
    QCoro::Task<QList<PromCollector::Result>> poll = PromCollector::poll(network, servers);
    QList<PromCollector::Result> answers = co_await std::move(poll);
    QList<ConnectionTestResult> results;
    // Answers belong to servers by position, so the order must be kept; the loop stops at the
    // shorter of the two lists.
    for (qsizetype i = 0; i < servers.size() && i < answers.size(); ++i)
        results.append(RemoteTelemetry::promResult(servers[i], std::move(answers[i]), lang));
    co_return results;
}

} // namespace

void AppState::setUpFleet()
{
    FleetPoller::Options options;
    // The interval has a floor of 100 ms: a configured 0 becomes 100, while 5000 stays as it is.
    options.intervalMs = std::max<qint64>(m_environment.fleetIntervalMs, 100);
    // The servers of one Prometheus server are read with one query per figure for all of them.
    options.checkGroup = [this](QList<VpsServerConfig> servers) {
        return checkThroughPrometheus(network(), std::move(servers), m_language);
    };
    m_fleet = std::make_unique<FleetPoller>(
        [this](VpsServerConfig server) {
            // Like the active server's polls, each server's polls share one SSH login.
            SshOptions ssh = m_environment.ssh;
            ssh.shareConnection = true;
            return ServerFailure::check(network(), std::move(server), m_language, std::move(ssh));
        },
        options);
    // A setting never stored counts as on; only a stored value that converts to false turns
    // watching off.
    const QVariant stored = m_settings->value(watchAllServersStorageKey);
    m_watchAllServers = !stored.isValid() || stored.toBool();
    // Timed polling needs both the user's choice and an environment that permits remote timers.
    m_fleet->setWatching(m_watchAllServers && m_environment.remoteTimer);
    connect(m_fleet.get(), &FleetPoller::statusChanged, this, &AppState::fleetChanged);
    connect(m_fleet.get(), &FleetPoller::polled, this, &AppState::feedFleetAlert);
    // The rows contain translated text, so a new language makes them stale even without a new
    // poll.
    connect(this, &AppState::languageChanged, this, &AppState::fleetChanged);
    connect(this, &AppState::serversChanged, this, &AppState::followServersInFleet);
    connect(this, &AppState::selectedServerIdChanged, this, &AppState::followServersInFleet);
    // Single shot, so the gap ends after one timeout unless flushFleetAlerts sends something and
    // starts it again.
    m_fleetAlertGap.setSingleShot(true);
    connect(&m_fleetAlertGap, &QTimer::timeout, this, &AppState::flushFleetAlerts);
}

void AppState::followServersInFleet()
{
    const std::optional<VpsServerConfig> active = activeServer();
    const QUuid activeId = active ? active->id : QUuid();
    // The active server's id goes along with the full list, so the poller can tell it from the
    // others; it is null when no server is active.
    m_fleet->setServers(m_servers, activeId);
    // The active server's alert is its own; a deleted server says nothing more.
    for (auto it = m_fleetAlerts.begin(); it != m_fleetAlerts.end();) {
        const bool listed =
            std::any_of(m_servers.cbegin(), m_servers.cend(),
                        [&it](const VpsServerConfig& s) { return s.id == it.key(); });
        // erase returns the next iterator, so only the other branch steps forward. A server that
        // becomes active loses its machine here and starts with a new one if it later rejoins the
        // fleet's alerts.
        if (!listed || it.key() == activeId)
            it = m_fleetAlerts.erase(it);
        else
            ++it;
    }
    Q_EMIT fleetChanged();
}

void AppState::setWatchAllServers(bool watch)
{
    if (m_watchAllServers == watch)
        return;
    // The choice is stored as made, even where the environment keeps the timed polls off.
    m_watchAllServers = watch;
    m_settings->setValue(watchAllServersStorageKey, watch);
    m_settings->sync();
    m_fleet->setWatching(watch && m_environment.remoteTimer);
    // Without polls nothing would clear an alert, so the machines, waiting news and notification
    // on show are dropped.
    if (!watch)
        resetFleetAlerts();
    Q_EMIT watchAllServersChanged();
    Q_EMIT fleetChanged();
}

void AppState::pollAllServersNow()
{
    m_fleet->pollAllNow();
}

QVariantList AppState::fleet() const
{
    const std::optional<VpsServerConfig> active = activeServer();
    QVariantList list;
    list.reserve(m_servers.size());
    for (const VpsServerConfig& server : m_servers) {
        // The poller may have no status for a server yet; a default-built one then stands in, so
        // each server still gets a row.
        const ServerStatus* status = m_fleet->status(server.id);
        const ServerStatus none;
        const ServerStatus& known = status ? *status : none;
        QString seen;
        // The time is filled in only for a failing server; the other states leave it empty.
        if (known.state == ServerStatus::State::failing) {
            if (known.lastSeen.isValid()) {
                const QDateTime local = known.lastSeen.toLocalTime();
                // Compared in local time: an answer from today shows as "14:05", an older one with
                // its date in front.
                const bool today = local.date() == QDate::currentDate();
                seen = t(L10nKey::lastSeen) + u' ' +
                       local.toString(today ? QStringLiteral("HH:mm")
                                            : QStringLiteral("yyyy-MM-dd HH:mm"));
            } else {
                seen = t(L10nKey::neverSeen);
            }
        }
        const std::optional<double> load =
            known.sample ? ServerFigures::load1(*known.sample) : std::nullopt;
        list.append(QVariantMap{
            {QStringLiteral("id"), ServerIds::canonical(server.id)},
            {QStringLiteral("name"), server.name},
            {QStringLiteral("type"), ServerConnectionTypes::rawValue(server.connectionType)},
            {QStringLiteral("active"), active && active->id == server.id},
            {QStringLiteral("enabled"), server.isEnabled},
            {QStringLiteral("state"), stateName(known.state)},
            {QStringLiteral("failure"), known.state == ServerStatus::State::failing ? known.failure
                                        : known.state == ServerStatus::State::notPolled
                                            ? t(L10nKey::notPolledYet)
                                            : QString()},
            {QStringLiteral("ram"),
             percentText(known.sample ? ServerFigures::ramPercent(*known.sample) : std::nullopt)},
            {QStringLiteral("load"), load ? QString::number(*load, 'f', 2) : QStringLiteral("--")},
            {QStringLiteral("disk"),
             percentText(known.sample ? ServerFigures::diskPercent(*known.sample) : std::nullopt)},
            {QStringLiteral("lastSeen"), seen},
        });
    }
    return list;
}
