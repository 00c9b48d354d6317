#pragma once

#include "PowerTelemetry.h"

#include <QString>

// The power reading from the kernel's power-supply class (`root` is a fixture tree in tests).
[[nodiscard]] PowerTelemetry
getSystemPowerTelemetry(const QString& root = QStringLiteral("/sys/class/power_supply"));
