#pragma once

#include "PromText.h"
#include "VpsTelemetry.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

// A node exporter's figures as a sample of the server: host name from node_uname_info, memory
// from MemTotal and MemAvailable, the three load averages, the root file system (the real one,
// not a rootfs or tmpfs entry also mounted at "/") and the uptime from the exporter's clock.
namespace NodeMetrics {

// The metric names read; the rest of a page is checked but not kept.
[[nodiscard]] const QSet<QByteArray>& names();

// The sample, stamped with `now` (seconds since 1970); nothing when the page holds no memory
// figures, which every node exporter sends: such a page is some other program's.
[[nodiscard]] std::optional<VpsTelemetry> telemetry(const QList<PromText::Sample>& samples,
                                                    double now);

// "3d 4h", or "4h" within the first day, as the SSH collector's servers print it.
[[nodiscard]] QString uptimeText(double seconds);

} // namespace NodeMetrics
