// A power-supply tree built from the input, read by the power reader: it must never crash or
// misbehave on what a kernel driver (or a confused battery) may write, and what it returns
// must stay a sound reading.
//
// Input: lines "N/attribute=value", N a supply 0-3 (folders S0..S3), attribute one of the
// files the reader knows; a value runs to the end of its line.
#include "FuzzRequire.h"
#include "PowerTelemetry.h"
#include "linux/PowerSupplyReader.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr std::array attributes{"type",       "online",      "scope",      "status",     "capacity",
                                "energy_now", "energy_full", "charge_now", "charge_full"};
constexpr int supplies = 4;

char treePath[4096];

void removeTree()
{
    QDir(QFile::decodeName(treePath)).removeRecursively();
}

// One tree for the whole run, emptied before every input and removed at exit.
const QString& root()
{
    static const QString path = [] {
        const QByteArray base = QDir::isAbsolutePath(qEnvironmentVariable("TMPDIR"))
                                    ? qgetenv("TMPDIR")
                                    : QByteArray("/tmp");
        const QByteArray pattern = base + "/fuzz_power-XXXXXX";
        require(size_t(pattern.size()) < sizeof treePath, "temporary folder path too long");
        std::snprintf(treePath, sizeof treePath, "%s", pattern.constData());
        require(::mkdtemp(treePath) != nullptr, "no temporary folder");
        std::atexit(removeTree);
        return QFile::decodeName(treePath);
    }();
    return path;
}

void clearTree()
{
    for (int s = 0; s < supplies; ++s)
        QDir(root() + QStringLiteral("/S%1").arg(s)).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    clearTree();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    bool batteryMentioned = false;
    for (const QByteArray& line : input.split('\n')) {
        // "N/attribute=value"
        if (line.size() < 3 || line[0] < '0' || line[0] >= '0' + supplies || line[1] != '/')
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray name = line.mid(2, equals - 2);
        bool known = false;
        for (const char* attribute : attributes)
            known = known || name == attribute;
        if (!known)
            continue;
        const QByteArray value = line.mid(equals + 1);
        if (name == "type" && value.contains("Battery"))
            batteryMentioned = true;
        const QString folder = root() + QStringLiteral("/S") + QLatin1Char(line[0]);
        QDir().mkpath(folder);
        QFile file(folder + u'/' + QString::fromLatin1(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(value);
    }

    const PowerTelemetry power = getSystemPowerTelemetry(root());
    if (power.batteryPercentage)
        require(*power.batteryPercentage >= 0 && *power.batteryPercentage <= 100,
                "charge outside 0-100");
    if (!batteryMentioned) {
        require(!power.batteryPercentage, "a charge without a battery");
        require(power.isPluggedIn, "no battery, yet not on mains");
        require(!power.isCharging, "charging without a battery");
    }
    if (power.isCharging)
        require(power.isPluggedIn, "charging, yet not plugged in");
    // The guard never trips on mains or without a known charge.
    for (int threshold : {0, 30, 100}) {
        if (BatteryGuard::trips(power, threshold))
            require(!power.isPluggedIn && power.batteryPercentage &&
                        *power.batteryPercentage <= threshold,
                    "guard tripped without cause");
    }
    return 0;
}
