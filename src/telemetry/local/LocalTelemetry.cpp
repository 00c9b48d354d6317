/*
 * Turns a raw memory reading into the figures of a LocalStats. Reading and conversion are separate
 * steps, so localStatsFrom also works on a reading made by hand; parts the reading lacks leave
 * fallbacks or zeros.
 */
#include "LocalTelemetry.h"

#include "linux/MemoryReader.h"

namespace {
constexpr double bytesPerGB = 1024.0 * 1024.0 * 1024.0;
double toGB(std::uint64_t bytes)
{
    return double(bytes) / bytesPerGB;
}
} // namespace

LocalTelemetry& LocalTelemetry::shared()
{
    static LocalTelemetry instance;
    return instance;
}

LocalStats LocalTelemetry::fetchLocalStats(const char* root) const
{
    return localStatsFrom(MemoryReader::read(root));
}

LocalStats LocalTelemetry::localStatsFrom(const MemoryReading& reading)
{
    LocalStats stats;
    stats.totalRamGB = toGB(reading.physicalBytes);
    if (reading.vm) {
        const VmCounters& vm = *reading.vm;
        const std::uint64_t P = reading.pageSize;
        // Counters are in pages: 100 active, 50 wired and 10 compressor pages of 4096 bytes give
        // 655360 bytes used.
        const std::uint64_t usedBytes =
            (vm.activePages + vm.wirePages) * P + vm.compressorPages * P;
        stats.usedRamGB = toGB(usedBytes);
        stats.ramRead = reading.physicalBytes > 0;
    } else {
        // Without counters half the total is assumed, 8 of 16 GB, and ramRead stays false to mark
        // the guess.
        stats.usedRamGB = stats.totalRamGB * 0.5;
    }
    const double freeRam = stats.totalRamGB - stats.usedRamGB;
    stats.freeRamGB = freeRam >= 0 ? freeRam : 0;
    stats.ramPercent = stats.usedRamGB / stats.totalRamGB * 100.0;

    if (reading.swap) {
        stats.usedSwapGB = toGB(reading.swap->usedBytes);
        stats.totalSwapGB = toGB(reading.swap->totalBytes);
        stats.swapRead = true;
    }
    if (reading.volume) {
        // Kept signed and divided directly, since toGB takes an unsigned value and would turn a
        // negative one into a huge size.
        const std::int64_t available = reading.volume->availableBytes.value_or(0);
        stats.freeDiskGB = double(available) / bytesPerGB;
        stats.totalDiskGB = toGB(reading.volume->totalBytes.value_or(0));
    }
    stats.psiSomeAvg10 = reading.psiSomeAvg10;
    return stats;
}
