/*
 * Turns local readings and server poll results into desktop notifications. The feed methods hand
 * each reading to an alert machine; a returned transition passes through applyAlert, which shows,
 * replaces or takes down that kind's notification. Servers polled by the fleet have one machine
 * each and gather their news between sends, so several changes can share one message. Both paths
 * end in sendNotification, which keeps the notification's id for later replacing or closing, with
 * a send counter that makes late answers harmless.
 */
#include "AppState.h"

#include "L10n.h"
#include "linux/DesktopNotifier.h"

#include <QCoroDBusPendingCall>
#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The enum value indexes the id and send arrays directly, so each kind's value must stay within
// their bounds.
std::size_t slot(AlertKind kind)
{
    return static_cast<std::size_t>(kind);
}

// The stored key contains the kind's name: renaming a kind leaves its saved switch behind under
// the old key.
QString storageKey(AlertKind kind)
{
    return AppState::alertStorageKeyPrefix + AlertKinds::name(kind);
}

QString serverName(const VpsServerConfig& server)
{
    return server.name.isEmpty() ? server.host : server.name;
}

} // namespace

QStringList AppState::firingAlerts() const
{
    QStringList names;
    for (AlertKind kind : m_alerts.firingKinds())
        names.append(AlertKinds::name(kind));
    return names;
}

QVariantMap AppState::alertSwitches() const
{
    QVariantMap switches;
    for (AlertKind kind : AlertKinds::all)
        switches.insert(AlertKinds::name(kind), m_alerts.enabled(kind));
    return switches;
}

// An unknown name or a switch that setEnabled reports as unchanged ends here, with nothing stored
// and no signal sent.
void AppState::setAlertEnabled(const QString& kindName, bool enabled)
{
    const std::optional<AlertKind> kind = AlertKinds::fromName(kindName);
    if (!kind)
        return;
    // Read before the switch changes, so that the end of an alert that was firing is still
    // announced below.
    const bool wasFiring = m_alerts.firing(*kind);
    if (!m_alerts.setEnabled(*kind, enabled))
        return;
    m_settings->setValue(storageKey(*kind), enabled);
    m_settings->sync();
    if (!enabled)
        closeAlert(*kind);
    // This one switch also governs the fleet's machines: their state and any news still waiting go
    // with it.
    if (!enabled && *kind == AlertKind::serverDown)
        resetFleetAlerts();
    Q_EMIT alertSwitchesChanged();
    if (wasFiring)
        Q_EMIT alertsChanged();
}

void AppState::setUpAlerts()
{
    for (AlertKind kind : AlertKinds::all) {
        // Settings kept as text can return a bool as the string "true" or "false", so both forms
        // are accepted.
        const QVariant stored = m_settings->value(storageKey(kind));
        // Only a stored true or false counts; anything else keeps the default.
        if (stored.typeId() == QMetaType::Bool || stored.toString() == QLatin1String("true") ||
            stored.toString() == QLatin1String("false"))
            m_alerts.setEnabled(kind, stored.toBool());
    }
    // SLOT finds the method by its name and parameter types at run time: changing either still
    // compiles, but the connection then fails.
    if (m_environment.notificationBus) {
        DesktopNotifier::connectActionInvoked(*m_environment.notificationBus, this,
                                              SLOT(notificationActionInvoked(uint, QString)));
    }
}

void AppState::feedLocalAlerts(qint64 now)
{
    const LocalStats& stats = m_stats;
    // Without a memory reading the rule gets "unknown" instead of "not critical", so a failed read
    // does not pass for a recovery.
    const std::optional<bool> critical =
        stats.ramRead ? std::optional(MenuBar::verdictLevel(stats) == VerdictLevel::critical)
                      : std::nullopt;
    applyAlert(AlertKind::memoryCritical,
               m_alerts.feed(AlertKind::memoryCritical, AlertRules::memory(critical), now),
               AlertMessages::memoryCritical(stats.ramPercent, stats.usedSwapGB, m_language));
    // As with memory, a failed swap reading is passed on as unknown, not as its number in the
    // stats.
    const std::optional<double> swap =
        stats.swapRead ? std::optional(stats.usedSwapGB) : std::nullopt;
    applyAlert(AlertKind::swapHeavy,
               m_alerts.feed(AlertKind::swapHeavy, AlertRules::swap(swap), now),
               AlertMessages::swapHeavy(stats.usedSwapGB, m_language));
    // A failed volume reading leaves a total of zero, which the rule reads as unknown.
    applyAlert(AlertKind::diskLow,
               m_alerts.feed(AlertKind::diskLow,
                             AlertRules::disk(stats.freeDiskGB, stats.totalDiskGB), now),
               AlertMessages::diskLow(stats.freeDiskGB, stats.totalDiskGB, m_language));
}

// With no active server the id is null, which counts as one more value to compare. Calls for the
// same server change nothing, so this can run before each feed.
void AppState::followActiveServerForAlerts()
{
    const std::optional<VpsServerConfig> active = activeServer();
    const QUuid id = active ? active->id : QUuid();
    if (id == m_alertServerId)
        return;
    // Another server (or none) is watched now: what was said about the last one no longer
    // holds, and its notification is taken down.
    m_alertServerId = id;
    // Taken before the reset, which would hide that an alert was firing.
    const bool wasFiring = m_alerts.firing(AlertKind::serverDown);
    m_alerts.reset(AlertKind::serverDown);
    closeAlert(AlertKind::serverDown);
    if (wasFiring)
        Q_EMIT alertsChanged();
}

void AppState::feedServerAlert(const VpsServerConfig& server, bool answered, const QString& failure)
{
    // This comes before the feed, so the first answer of a newly chosen server meets a reset
    // machine and not the previous server's state.
    followActiveServerForAlerts();
    const std::optional<AlertTransition> transition =
        m_alerts.feed(AlertKind::serverDown, AlertRules::server(answered), monotonicMs());
    const QString name = serverName(server);
    // Without a transition the "down" text is built too, but applyAlert drops it. The duration for
    // "back" exists only in a cleared transition.
    const AlertMessages::Text text =
        transition && transition->type == AlertTransition::Type::cleared
            ? AlertMessages::serverBack(name, transition->lastedMs, m_language)
            : AlertMessages::serverDown(name, failure, m_language);
    applyAlert(AlertKind::serverDown, transition, text);
}

void AppState::applyAlert(AlertKind kind, const std::optional<AlertTransition>& transition,
                          const AlertMessages::Text& text)
{
    if (!transition)
        return;
    // The list of firing alerts has changed even when the transition asks for no notification, so
    // views are told before that check.
    Q_EMIT alertsChanged();
    if (!transition->notify)
        return;
    if (transition->type == AlertTransition::Type::fired) {
        const bool critical = kind == AlertKind::memoryCritical || kind == AlertKind::serverDown;
        (void)sendAlert(kind, text, critical);
    } else if (kind == AlertKind::serverDown) {
        // "Back" takes the place of "down", so the user sees how it ended.
        (void)sendAlert(kind, text, false);
    } else {
        // The other kinds send no message when they end; their notification just disappears.
        closeAlert(kind);
    }
}

QCoro::Task<> AppState::sendAlert(AlertKind kind, AlertMessages::Text text, bool critical)
{
    // Both pointers lead into this object's arrays and are used again after the reply arrives,
    // which is why the coroutine checks that the object still exists.
    return sendNotification(&m_alertNotificationIds[slot(kind)], &m_alertSends[slot(kind)],
                            std::move(text), critical);
}

// `idSlot` keeps the notification on screen for the next one to replace; `sendSlot` is bumped
// per send, so that a late answer does not overwrite a newer id.
QCoro::Task<> AppState::sendNotification(quint32* idSlot, quint64* sendSlot,
                                         AlertMessages::Text text, bool critical)
{
    if (!m_environment.notificationBus)
        co_return;
    DesktopNotifier::Notification notification;
    notification.summary = std::move(text.summary);
    notification.body = std::move(text.body);
    // Zero asks the notification server for a new notification; another id replaces that one in
    // place.
    notification.replacesId = *idSlot;
    const QString open = L10n::text(L10nKey::openAction, m_language);
    // The click on the notification and its button both open the panel.
    notification.actions =
        QStringList{QStringLiteral("default"), open, QStringLiteral("open"), open};
    notification.urgency =
        critical ? DesktopNotifier::Urgency::critical : DesktopNotifier::Urgency::normal;
    // This send's number is kept to compare after the wait. If this is send 5 and closeAlert
    // raises the counter to 6 before the reply, the returned id is not stored.
    const quint64 send = ++*sendSlot;

    QPointer<AppState> self(this);
    const QDBusMessage reply =
        co_await DesktopNotifier::send(*m_environment.notificationBus, notification);
    const std::optional<quint32> id = DesktopNotifier::notificationId(reply);
    // The object may be destroyed during the wait. Members and both slot pointers must not be
    // touched before this check.
    if (!self)
        co_return;
    if (!id) {
        // No notification server: the program goes on, and says so once.
        if (!m_notificationServerMissingTold) {
            m_notificationServerMissingTold = true;
            std::fputs("Zentrova: no notification server answered; alerts are not shown.\n",
                       stderr);
        }
        co_return;
    }
    if (*sendSlot == send)
        *idSlot = *id;
}

void AppState::feedFleetAlert(const VpsServerConfig& server, bool answered, const QString& failure)
{
    if (!m_alerts.enabled(AlertKind::serverDown))
        return;
    // A server gets its machine with its first answer, under the same default rule for each
    // server.
    auto machine = m_fleetAlerts.find(server.id);
    if (machine == m_fleetAlerts.end())
        machine = m_fleetAlerts.insert(
            server.id, AlertMachine(AlertRules::defaultRule(AlertKind::serverDown)));
    const std::optional<AlertTransition> transition =
        machine->feed(AlertRules::server(answered), monotonicMs());
    if (!transition || !transition->notify)
        return;
    const bool fired = transition->type == AlertTransition::Type::fired;
    const QString name = serverName(server);
    // News adds up until the next flush. The text and direction are those of the latest change,
    // while the count is of changes, not servers: one server going down and coming back counts as
    // two.
    FleetAlertNews& news = m_fleetNews ? *m_fleetNews : m_fleetNews.emplace();
    news.text = fired ? AlertMessages::serverDown(name, failure, m_language)
                      : AlertMessages::serverBack(name, transition->lastedMs, m_language);
    news.fired = fired;
    ++news.count;
    // Outside the gap the news goes out at once; inside it, the timer's timeout sends it.
    if (!m_fleetAlertGap.isActive())
        flushFleetAlerts();
}

void AppState::flushFleetAlerts()
{
    if (!m_fleetNews)
        return;
    // Taking the news out empties the member, so changes after this send start a new count.
    const FleetAlertNews news = *std::exchange(m_fleetNews, std::nullopt);
    AlertMessages::Text text = news.text;
    bool critical = news.fired;
    // With two servers down within the gap the count is 2, and the message gives the number 2 and
    // both names. If all are back by then, the list stays empty and the latest change's own text
    // is used.
    if (news.count > 1) {
        // Several changed within the gap: one message with every server that is down now.
        QStringList down;
        for (const VpsServerConfig& server : std::as_const(m_servers)) {
            const auto machine = m_fleetAlerts.constFind(server.id);
            if (machine != m_fleetAlerts.cend() && machine->firing())
                down.append(serverName(server));
        }
        if (!down.isEmpty()) {
            text = {t(L10nKey::serversDownSummary) + QString::number(down.size()),
                    down.join(QStringLiteral(", "))};
            critical = true;
        }
    }
    // The gap of 60 seconds starts only with a send. A timeout without news returns above and
    // leaves the timer idle, so the next change is shown immediately.
    m_fleetAlertGap.start(60000);
    (void)sendNotification(&m_fleetNotificationId, &m_fleetSends, std::move(text), critical);
}

void AppState::resetFleetAlerts()
{
    m_fleetAlerts.clear();
    m_fleetNews.reset();
    m_fleetAlertGap.stop();
    // A reply still on its way then finds a newer number and cannot put its id back after the
    // reset.
    ++m_fleetSends;
    if (m_fleetNotificationId != 0 && m_environment.notificationBus)
        DesktopNotifier::close(*m_environment.notificationBus, m_fleetNotificationId);
    m_fleetNotificationId = 0;
}

void AppState::closeAlert(AlertKind kind)
{
    // A reference, so that setting it to zero below clears the array's entry itself.
    quint32& id = m_alertNotificationIds[slot(kind)];
    ++m_alertSends[slot(kind)]; // an answer still on its way is about a notification now gone
    if (id == 0)
        return;
    if (m_environment.notificationBus)
        DesktopNotifier::close(*m_environment.notificationBus, id);
    id = 0;
}

void AppState::notificationActionInvoked(uint id, const QString& actionKey)
{
    // The bus signal can also concern other programs' notifications, so only ids held here count.
    // Zero is refused first because it marks an empty slot and would match one.
    if (id == 0 || (id != m_fleetNotificationId &&
                    std::find(m_alertNotificationIds.begin(), m_alertNotificationIds.end(), id) ==
                        m_alertNotificationIds.end()))
        return;
    // These are the two action keys that sendNotification attaches; both must change together.
    if (actionKey == QLatin1String("default") || actionKey == QLatin1String("open"))
        Q_EMIT panelRequested();
}
