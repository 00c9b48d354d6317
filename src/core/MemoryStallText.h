#pragma once

#include "AppLanguage.h"

#include <QString>
#include <optional>

// How the memory stalls of the last 10 s (the share of time some task waited for memory) are
// told: a small line in the memory card, and a line of advice when they are what makes the
// machine feel sluggish. Both are empty below their thresholds and without a reading.
namespace MemoryStallText {

inline constexpr double cardAbovePercent = 0.5;
inline constexpr double adviceAbovePercent = 5.0;

// "Stalls: 3.2 % of the last 10 s".
[[nodiscard]] QString cardLine(std::optional<double> someAvg10, AppLanguage lang);
// A bullet line for the advice of the elevated and critical verdicts.
[[nodiscard]] QString adviceLine(std::optional<double> someAvg10, AppLanguage lang);

} // namespace MemoryStallText
