#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// Memory of a remote server, in MB (2^20 bytes).
struct VpsRamStats {
    double total_mb = 0;
    double used_mb = 0;
    std::optional<double> percent;

    friend bool operator==(const VpsRamStats&, const VpsRamStats&) = default;
};

// The root file system of a remote server, in GB (2^30 bytes); percent as df prints it.
struct VpsDiskStats {
    double total_gb = 0;
    double used_gb = 0;
    std::optional<double> free_gb;
    std::optional<double> percent;

    friend bool operator==(const VpsDiskStats&, const VpsDiskStats&) = default;
};

// One sample of a remote server. Every field may be absent; the field names are the JSON keys an
// HTTP agent sends.
struct VpsTelemetry {
    std::optional<QString> status;
    std::optional<QString> hostname;
    std::optional<VpsRamStats> ram;
    std::optional<QList<double>> load; // 1, 5 and 15 minutes when read over SSH
    std::optional<QString> uptime;     // "3d 4h", or "4h" within the first day
    std::optional<VpsDiskStats> disk;
    std::optional<QString> timestamp; // seconds since 1970 as decimal text

    // Up when the status says "online" in any case, or when memory figures came along.
    [[nodiscard]] bool isOnline() const
    {
        return (status && status->toLower() == QLatin1String("online")) || ram.has_value();
    }

    friend bool operator==(const VpsTelemetry&, const VpsTelemetry&) = default;
};

namespace VpsTelemetryJson {

// Strict reading of an agent's document: a value of the wrong type anywhere (a number written as
// a string included) or a memory or disk object without its two required figures rejects the
// whole document. null counts as absent; unknown keys are ignored.
[[nodiscard]] std::optional<VpsTelemetry> decode(QByteArrayView json);

// The same keys; absent fields are left out.
[[nodiscard]] QByteArray encode(const VpsTelemetry& telemetry, bool indented = false);

} // namespace VpsTelemetryJson
