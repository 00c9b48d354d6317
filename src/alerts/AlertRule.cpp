/*
 * Holds each alert's timing and sorts raw readings into conditions. The separate fire and clear
 * levels leave a band that is neither good nor bad, so a figure hovering near one level does not
 * flip the alert.
 */
#include "AlertRule.h"

#include <cmath>

namespace AlertRules {

AlertRule defaultRule(AlertKind kind)
{
    constexpr qint64 second = 1000;
    switch (kind) {
    case AlertKind::memoryCritical:
        return {.fireHoldMs = 30 * second, .clearHoldMs = 60 * second};
    case AlertKind::swapHeavy:
    case AlertKind::diskLow:
        return {.fireHoldMs = 60 * second, .clearHoldMs = 60 * second};
    case AlertKind::serverDown:
        // Both holds stay 0, so the sample counts alone decide.
        return {.fireSamples = 3, .clearSamples = 1};
    }
    return {};
}

AlertCondition memory(std::optional<bool> verdictCritical)
{
    if (!verdictCritical)
        return AlertCondition::unknown;
    return *verdictCritical ? AlertCondition::bad : AlertCondition::good;
}

AlertCondition swap(std::optional<double> usedGB)
{
    if (!usedGB || !std::isfinite(*usedGB) || *usedGB < 0)
        return AlertCondition::unknown;
    // Both comparisons are strict: exactly 1.5 or 1.0 GB falls in the band.
    if (*usedGB > swapFireGB)
        return AlertCondition::bad;
    if (*usedGB < swapClearGB)
        return AlertCondition::good;
    return AlertCondition::between;
}

AlertCondition disk(std::optional<double> freeGB, std::optional<double> totalGB)
{
    // A volume of no size is a reading that failed, not a full disk.
    if (!freeGB || !totalGB || !std::isfinite(*freeGB) || !std::isfinite(*totalGB) ||
        *totalGB <= 0 || *freeGB < 0)
        return AlertCondition::unknown;
    const double percent = *freeGB / *totalGB * 100.0;
    // Either shortage is enough to be bad, but good needs both margins: 9 GB of 200 is 4.5 % and
    // bad, while 6 GB of 50 is 12 % yet stays between.
    if (percent < diskFirePercent || *freeGB < diskFireGB)
        return AlertCondition::bad;
    if (percent > diskClearPercent && *freeGB > diskClearGB)
        return AlertCondition::good;
    return AlertCondition::between;
}

AlertCondition server(std::optional<bool> pollAnswered)
{
    if (!pollAnswered)
        return AlertCondition::unknown;
    return *pollAnswered ? AlertCondition::good : AlertCondition::bad;
}

} // namespace AlertRules
