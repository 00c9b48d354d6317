#pragma once

#include "AlertRule.h"

#include <QtGlobal>
#include <optional>

// What a sample changed: the alert fired or cleared. `notify` says whether the user is told
// (a firing inside the minimum gap of the last told one, with no clearing between, is not;
// a clearing is told when its firing was). `lastedMs` runs from the first bad sample of the
// firing run to the sample that changed the state.
struct AlertTransition {
    enum class Type { fired, cleared };
    Type type = Type::fired;
    bool notify = true;
    qint64 lastedMs = 0;

    friend bool operator==(const AlertTransition&, const AlertTransition&) = default;
};

// One alert's state: fed timed samples, it fires when the bad condition has held long enough,
// clears when the good one has, and ignores samples that could not be taken. The clock is the
// caller's (monotonic milliseconds), so the machine is a plain value with no timers.
class AlertMachine final {
public:
    explicit AlertMachine(AlertRule rule = {}) : m_rule(rule) {}

    std::optional<AlertTransition> feed(AlertCondition condition, qint64 nowMs);
    // Forgets the current run and the firing (the watched thing changed or was switched off);
    // the time of the last notification stays, so a reset does not reopen the gap.
    void reset();

    [[nodiscard]] bool firing() const { return m_firing; }
    [[nodiscard]] const AlertRule& rule() const { return m_rule; }

private:
    AlertRule m_rule;
    bool m_firing = false;
    bool m_firingNotified = false;
    AlertCondition m_run = AlertCondition::unknown; // the condition of the current run
    qint64 m_runStartMs = 0;
    int m_runSamples = 0;
    qint64 m_badSinceMs = 0; // the start of the run that fired
    std::optional<qint64> m_lastNotifiedMs;
    bool m_clearedSinceNotified = false;
};
