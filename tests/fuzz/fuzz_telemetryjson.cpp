// An agent's answer into the telemetry decoder: never a crash, and whatever it accepts must
// survive writing and reading back unchanged.
#include "FuzzRequire.h"
#include "VpsTelemetry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool finite(const std::optional<double>& v)
{
    return !v || std::isfinite(*v);
}

// JSON has no way to write infinities, so only finite records can round-trip.
bool allFinite(const VpsTelemetry& t)
{
    if (t.ram && !(std::isfinite(t.ram->total_mb) && std::isfinite(t.ram->used_mb) &&
                   finite(t.ram->percent)))
        return false;
    if (t.disk && !(std::isfinite(t.disk->total_gb) && std::isfinite(t.disk->used_gb) &&
                    finite(t.disk->free_gb) && finite(t.disk->percent)))
        return false;
    if (t.load) {
        for (double v : *t.load) {
            if (!std::isfinite(v))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<VpsTelemetry> decoded = VpsTelemetryJson::decode(bytes);
    if (!decoded)
        return 0;
    const bool statusOnline =
        decoded->status && decoded->status->toLower() == QLatin1String("online");
    require(decoded->isOnline() == (statusOnline || decoded->ram.has_value()), "isOnline");
    if (allFinite(*decoded)) {
        const QByteArray written = VpsTelemetryJson::encode(*decoded);
        require(VpsTelemetryJson::decode(written) == decoded, "written record reads back");
        require(VpsTelemetryJson::encode(*VpsTelemetryJson::decode(written)) == written,
                "writing is stable");
    }
    return 0;
}
