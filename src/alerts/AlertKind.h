#pragma once

#include <QString>
#include <array>
#include <optional>

// What an alert watches.
enum class AlertKind { memoryCritical, swapHeavy, diskLow, serverDown };

namespace AlertKinds {

inline constexpr std::array<AlertKind, 4> all{AlertKind::memoryCritical, AlertKind::swapHeavy,
                                              AlertKind::diskLow, AlertKind::serverDown};

// The kind's name in the JSON line, the settings and the views ("memory_critical", ...).
[[nodiscard]] QString name(AlertKind kind);
[[nodiscard]] std::optional<AlertKind> fromName(const QString& name);
// Whether the kind notifies unless the user turned it off (all but swap).
[[nodiscard]] bool enabledByDefault(AlertKind kind);

} // namespace AlertKinds
