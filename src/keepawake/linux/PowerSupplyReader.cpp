#include "PowerSupplyReader.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

namespace {

QString readAttribute(const QString& supply, const char* name)
{
    QFile file(supply + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

std::optional<qint64> readNumber(const QString& supply, const char* name)
{
    bool ok = false;
    const qint64 value = readAttribute(supply, name).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// A percentage from the kernel's figures, clamped to 0–100 while still a double: a worn
// battery reports now above full, and a huge now would not fit an int.
int percentFrom(double value)
{
    return int(std::trunc(std::clamp(value, 0.0, 100.0)));
}

// The charge from the first now/full pair the battery reports (energy, then charge), else
// from its capacity. now / full × 100 is truncated; a full of 0 gives no charge.
std::optional<int> batteryCharge(const QString& supply)
{
    static const char* const pairs[][2] = {{"energy_now", "energy_full"},
                                           {"charge_now", "charge_full"}};
    for (const auto& pair : pairs) {
        const auto now = readNumber(supply, pair[0]);
        const auto full = readNumber(supply, pair[1]);
        if (!now || !full)
            continue;
        if (*full <= 0)
            return std::nullopt;
        return percentFrom(double(*now) / double(*full) * 100.0);
    }
    const auto capacity = readNumber(supply, "capacity");
    return capacity ? std::optional(percentFrom(double(*capacity))) : std::nullopt;
}

} // namespace

PowerTelemetry getSystemPowerTelemetry(const QString& root)
{
    const QDir dir(root);
    bool anySupply = false;
    bool mainsOnline = false;
    std::optional<PowerTelemetry> battery;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString supply = dir.filePath(name);
        // A mouse or keyboard battery says nothing about this machine's power.
        if (readAttribute(supply, "scope") == QLatin1String("Device"))
            continue;
        const QString type = readAttribute(supply, "type");
        if (type == QLatin1String("Mains") || type.startsWith(QLatin1String("USB"))) {
            anySupply = true;
            mainsOnline = mainsOnline || readAttribute(supply, "online") == QLatin1String("1");
        } else if (type == QLatin1String("Battery") && !battery) {
            anySupply = true;
            PowerTelemetry reading;
            reading.batteryPercentage = batteryCharge(supply);
            reading.isCharging = readAttribute(supply, "status") == QLatin1String("Charging");
            battery = reading;
        }
    }
    if (!anySupply)
        return PowerTelemetry{};
    PowerTelemetry power = battery.value_or(PowerTelemetry{});
    // Without a battery the machine runs from the mains; a charging battery has a charger.
    power.isPluggedIn = !battery || mainsOnline || power.isCharging;
    return power;
}
