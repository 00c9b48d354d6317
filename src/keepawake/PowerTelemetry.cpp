/*
 * Decides when a low battery should stop keep-awake and words the Polish messages for it.
 */
#include "PowerTelemetry.h"

namespace BatteryGuard {

bool trips(const PowerTelemetry& power, int threshold)
{
    // An unknown charge never trips, and must be ruled out before the dereference. With threshold
    // 20, 20 trips, 21 does not.
    return !power.isPluggedIn && power.batteryPercentage && *power.batteryPercentage <= threshold;
}

QString alertMessage(int percentage, int threshold)
{
    return QStringLiteral("Bateria: ") + QString::number(percentage) + QStringLiteral("% (<= ") +
           QString::number(threshold) + QStringLiteral("%). Podłącz zasilacz.");
}

QString notificationBody(int percentage)
{
    return QStringLiteral("Ochrona baterii: wyłączono czuwanie (bateria spadła do ") +
           QString::number(percentage) + QStringLiteral("%). Ekran może teraz zasnąć.");
}

} // namespace BatteryGuard
