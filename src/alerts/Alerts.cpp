/*
 * Keeps one state machine and one switch per alert kind, both indexed by the enum's value. Samples
 * reach a machine only while its switch is on.
 */
#include "Alerts.h"

#include "AlertRule.h"

Alerts::Alerts()
{
    for (AlertKind kind : AlertKinds::all) {
        m_machines[index(kind)] = AlertMachine(AlertRules::defaultRule(kind));
        m_enabled[index(kind)] = AlertKinds::enabledByDefault(kind);
    }
}

std::optional<AlertTransition> Alerts::feed(AlertKind kind, AlertCondition condition, qint64 nowMs)
{
    if (!enabled(kind))
        return std::nullopt;
    return machine(kind).feed(condition, nowMs);
}

bool Alerts::setEnabled(AlertKind kind, bool enabled)
{
    if (m_enabled[index(kind)] == enabled)
        return false;
    m_enabled[index(kind)] = enabled;
    // Resetting drops a firing silently, with no cleared transition, and re-enabling starts from a
    // fresh run.
    if (!enabled)
        machine(kind).reset();
    return true;
}

QList<AlertKind> Alerts::firingKinds() const
{
    QList<AlertKind> kinds;
    for (AlertKind kind : AlertKinds::all) {
        if (enabled(kind) && firing(kind))
            kinds.append(kind);
    }
    return kinds;
}
