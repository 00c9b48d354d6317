/*
 * Builds one telemetry record from the parsed samples of a metrics page. telemetry() looks figures
 * up by name through find() and leaves the disk to rootDisk(), which joins samples by their labels
 * through sibling(). Without both memory figures there is no record; load, disk and uptime just
 * stay unset when their samples are missing. A name looked up here belongs in names() too, because
 * NodeCollector hands that set to the parser.
 */
#include "NodeMetrics.h"

#include "SshOutput.h"

#include <algorithm>
#include <cmath>

namespace NodeMetrics {
namespace {

constexpr double mebibyte = 1024.0 * 1024.0;
constexpr double gibibyte = 1024.0 * mebibyte;

// One decimal, as the SSH collector's servers print their figures.
double tenth(double value)
{
    return std::round(value * 10) / 10;
}

// The first finite match wins; NaN and infinite values are passed over so that callers can
// calculate with the result. The pointer leads into `samples` and is valid only while that list is
// unchanged.
const PromText::Sample* find(const QList<PromText::Sample>& samples, QByteArrayView name)
{
    for (const PromText::Sample& sample : samples) {
        if (sample.name == name && std::isfinite(sample.value))
            return &sample;
    }
    return nullptr;
}

// The sample of `name` for the same file system (device, type and mount point) as `of`.
const PromText::Sample* sibling(const QList<PromText::Sample>& samples, QByteArrayView name,
                                const PromText::Sample& of)
{
    for (const PromText::Sample& sample : samples) {
        // The mount point alone is not enough: several file systems can be listed at the same one,
        // and the size of one must not be paired with the free space of another.
        if (sample.name == name && std::isfinite(sample.value) &&
            sample.label("device") == of.label("device") &&
            sample.label("fstype") == of.label("fstype") &&
            sample.label("mountpoint") == of.label("mountpoint"))
            return &sample;
    }
    return nullptr;
}

// Takes the first usable size sample mounted at "/". An entry that is rootfs or tmpfs, or has no
// available figure, is skipped and the search goes on.
std::optional<VpsDiskStats> rootDisk(const QList<PromText::Sample>& samples)
{
    for (const PromText::Sample& size : samples) {
        if (size.name != "node_filesystem_size_bytes" || !std::isfinite(size.value) ||
            size.label("mountpoint") != QLatin1String("/"))
            continue;
        const std::optional<QString> type = size.label("fstype");
        if (type == QLatin1String("rootfs") || type == QLatin1String("tmpfs"))
            continue;
        const PromText::Sample* avail = sibling(samples, "node_filesystem_avail_bytes", size);
        if (!avail)
            continue;
        const PromText::Sample* free = sibling(samples, "node_filesystem_free_bytes", size);
        // As df counts: used is what is not free (the reserved blocks included), and the
        // percentage is used out of what an ordinary user could have, rounded up.
        const double used = size.value - (free ? free->value : avail->value);
        // For a size of 100 GiB with 40 free and 35 available, used is 60 and the percentage 60 *
        // 100 / 95, rounded up to 64. Without a free sample used would be 65, and the result 65.
        VpsDiskStats disk{tenth(size.value / gibibyte), tenth(used / gibibyte),
                          tenth(avail->value / gibibyte), std::nullopt};
        if (used + avail->value > 0)
            disk.percent = std::ceil(used * 100 / (used + avail->value));
        return disk;
    }
    return std::nullopt;
}

} // namespace

const QSet<QByteArray>& names()
{
    // Built once and kept for the whole run, so callers may hold its address.
    static const QSet<QByteArray> wanted{
        "node_uname_info",
        "node_memory_MemTotal_bytes",
        "node_memory_MemAvailable_bytes",
        "node_load1",
        "node_load5",
        "node_load15",
        "node_filesystem_size_bytes",
        "node_filesystem_avail_bytes",
        "node_filesystem_free_bytes",
        "node_time_seconds",
        "node_boot_time_seconds",
    };
    return wanted;
}

QString uptimeText(double seconds)
{
    // A page may say anything: a count beyond any real uptime is held to one that still fits.
    const double whole = std::isfinite(seconds) ? std::clamp(std::floor(seconds), 0.0, 1e15) : 0.0;
    // 93600 seconds give 1 day and a rest of 7200, so "1d 2h"; anything under an hour gives "0h".
    const auto days = static_cast<qint64>(whole / 86400);
    const auto hours = static_cast<qint64>(std::fmod(whole, 86400) / 3600);
    return days > 0 ? QStringLiteral("%1d %2h").arg(days).arg(hours)
                    : QStringLiteral("%1h").arg(hours);
}

std::optional<VpsTelemetry> telemetry(const QList<PromText::Sample>& samples, double now)
{
    const PromText::Sample* total = find(samples, "node_memory_MemTotal_bytes");
    const PromText::Sample* available = find(samples, "node_memory_MemAvailable_bytes");
    if (!total || !available)
        return std::nullopt;

    VpsTelemetry telemetry;
    telemetry.status = QStringLiteral("online");
    const double used = total->value - available->value;
    // Memory is in MiB, the disk in GiB. The percentage comes from the unrounded bytes: 8 GiB in
    // total with 6 available gives 8192, 2048 and 25.
    telemetry.ram = VpsRamStats{tenth(total->value / mebibyte), tenth(used / mebibyte),
                                total->value > 0 ? std::optional(tenth(used / total->value * 100))
                                                 : std::nullopt};
    // Not find(): the host name is in a label, so the sample's value does not matter.
    for (const PromText::Sample& sample : samples) {
        if (sample.name == "node_uname_info") {
            telemetry.hostname = sample.label("nodename");
            break;
        }
    }
    QList<double> load;
    for (QByteArrayView name : {"node_load1", "node_load5", "node_load15"}) {
        if (const PromText::Sample* sample = find(samples, name))
            load.append(sample->value);
        else
            break; // the figures are positional: none after a missing one
    }
    if (!load.isEmpty())
        telemetry.load = load;
    telemetry.disk = rootDisk(samples);
    const PromText::Sample* clock = find(samples, "node_time_seconds");
    const PromText::Sample* boot = find(samples, "node_boot_time_seconds");
    // Both times come from the server's page, so this machine's clock has no part in the uptime. A
    // boot time after the server's clock ends as "0h".
    if (clock && boot)
        telemetry.uptime = uptimeText(clock->value - boot->value);
    telemetry.timestamp = SshOutput::formatTimestamp(now);
    return telemetry;
}

} // namespace NodeMetrics
