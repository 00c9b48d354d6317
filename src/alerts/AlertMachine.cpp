/*
 * Turns timed samples into fired and cleared transitions. feed() tracks the current run of equal
 * conditions, and a state change needs both enough time and enough samples in that run.
 */
#include "AlertMachine.h"

std::optional<AlertTransition> AlertMachine::feed(AlertCondition condition, qint64 nowMs)
{
    // A sample that could not be taken neither breaks a run nor counts toward it.
    if (condition == AlertCondition::unknown)
        return std::nullopt;
    // The band between the levels also starts a new run, so a brief dip into it restarts the hold.
    if (condition != m_run) {
        m_run = condition;
        m_runStartMs = nowMs;
        m_runSamples = 0;
    }
    ++m_runSamples;
    const qint64 held = nowMs - m_runStartMs;

    if (!m_firing && condition == AlertCondition::bad && held >= m_rule.fireHoldMs &&
        m_runSamples >= m_rule.fireSamples) {
        m_firing = true;
        m_badSinceMs = m_runStartMs;
        // A firing ends by clearing or by reset(), so the gap matters after a reset.
        const bool notify = !m_lastNotifiedMs || m_clearedSinceNotified ||
                            nowMs - *m_lastNotifiedMs >= m_rule.minGapMs;
        m_firingNotified = notify;
        if (notify) {
            m_lastNotifiedMs = nowMs;
            m_clearedSinceNotified = false;
        }
        return AlertTransition{AlertTransition::Type::fired, notify, held};
    }
    if (m_firing && condition == AlertCondition::good && held >= m_rule.clearHoldMs &&
        m_runSamples >= m_rule.clearSamples) {
        m_firing = false;
        m_clearedSinceNotified = true;
        return AlertTransition{AlertTransition::Type::cleared, m_firingNotified,
                               nowMs - m_badSinceMs};
    }
    return std::nullopt;
}

void AlertMachine::reset()
{
    m_firing = false;
    m_firingNotified = false;
    // Makes the next readable sample start a new run with a new start time.
    m_run = AlertCondition::unknown;
    m_runSamples = 0;
}
