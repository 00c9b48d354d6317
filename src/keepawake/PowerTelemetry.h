#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

// One reading of the power source. A machine without a battery reads as plugged in.
struct PowerTelemetry {
    Q_GADGET
    Q_PROPERTY(bool isPluggedIn MEMBER isPluggedIn)
    Q_PROPERTY(bool isCharging MEMBER isCharging)
public:
    bool isPluggedIn = true;
    std::optional<int> batteryPercentage;
    bool isCharging = false;

    friend bool operator==(const PowerTelemetry&, const PowerTelemetry&) = default;
};
Q_DECLARE_METATYPE(PowerTelemetry)

namespace BatteryGuard {

// Trips on battery power with a known charge at or below the threshold.
[[nodiscard]] bool trips(const PowerTelemetry& power, int threshold);

// Why a start was refused (Polish in every UI language).
[[nodiscard]] QString alertMessage(int percentage, int threshold);

inline const QString notificationTitle = QStringLiteral("\u2615\uFE0F Zentrova: Coffee Mode");
[[nodiscard]] QString notificationBody(int percentage);

} // namespace BatteryGuard
