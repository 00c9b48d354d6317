#pragma once

#include "AlertKind.h"

#include <QtGlobal>
#include <optional>

// Where one sample stands against an alert's two levels: past the fire level, past the clear
// level, in the band between them (which holds neither), or not read at all.
enum class AlertCondition { bad, good, between, unknown };

// When an alert fires and clears. The bad condition must hold for `fireHoldMs` and over at
// least `fireSamples` samples in a row, the good one likewise for clearing; two notifications
// of the kind's firing are at least `minGapMs` apart unless the alert cleared in between.
struct AlertRule {
    qint64 fireHoldMs = 0;
    int fireSamples = 1;
    qint64 clearHoldMs = 0;
    int clearSamples = 1;
    qint64 minGapMs = 10 * 60 * 1000;

    friend bool operator==(const AlertRule&, const AlertRule&) = default;
};

namespace AlertRules {

// Memory critical: the verdict critical for 30 s; clear after 60 s optimal or elevated.
// Swap heavy: above 1.5 GB for 60 s; clear below 1.0 GB for 60 s.
// Disk low: under 5 % or 5 GB free for 60 s; clear at over 7 % and 7 GB free for 60 s.
// Server down: three failed polls in a row; clear ("back") at the first poll that answers.
[[nodiscard]] AlertRule defaultRule(AlertKind kind);

inline constexpr double swapFireGB = 1.5;
inline constexpr double swapClearGB = 1.0;
inline constexpr double diskFirePercent = 5.0;
inline constexpr double diskFireGB = 5.0;
inline constexpr double diskClearPercent = 7.0;
inline constexpr double diskClearGB = 7.0;

// Nothing (no sample) reads as unknown: a missing figure is not a zero.
[[nodiscard]] AlertCondition memory(std::optional<bool> verdictCritical);
[[nodiscard]] AlertCondition swap(std::optional<double> usedGB);
[[nodiscard]] AlertCondition disk(std::optional<double> freeGB, std::optional<double> totalGB);
[[nodiscard]] AlertCondition server(std::optional<bool> pollAnswered);

} // namespace AlertRules
