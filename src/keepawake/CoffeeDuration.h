#pragma once

#include "AppLanguage.h"

#include <QObject>
#include <QString>
#include <array>
#include <optional>

// How long keep-awake runs. The raw value ("15m", "1h", ...) is also the choice's identity.
namespace CoffeeDurations {
Q_NAMESPACE

enum class CoffeeDuration { indefinite, minutes15, minutes30, minutes60, minutes120 };
Q_ENUM_NS(CoffeeDuration)

inline constexpr std::array<CoffeeDuration, 5> allCases{
    CoffeeDuration::indefinite, CoffeeDuration::minutes15, CoffeeDuration::minutes30,
    CoffeeDuration::minutes60, CoffeeDuration::minutes120};

[[nodiscard]] QString rawValue(CoffeeDuration duration);
[[nodiscard]] std::optional<int> seconds(CoffeeDuration duration);
[[nodiscard]] QString shortBadge(CoffeeDuration duration);
[[nodiscard]] QString title(CoffeeDuration duration, AppLanguage lang);
// Accepts exactly the five raw values.
[[nodiscard]] std::optional<CoffeeDuration> fromRawValue(QStringView raw);

} // namespace CoffeeDurations

using CoffeeDurations::CoffeeDuration;

// The countdown texts of the keep-awake card.
namespace CoffeeText {

// "14:59" below an hour, "1h 59m" from an hour on; a run without an end says so.
[[nodiscard]] QString remaining(std::optional<int> seconds, AppLanguage lang);
// One line for the card, with the guard's threshold while the mode runs.
[[nodiscard]] QString subtitle(bool active, std::optional<int> seconds, int threshold,
                               AppLanguage lang);

} // namespace CoffeeText
