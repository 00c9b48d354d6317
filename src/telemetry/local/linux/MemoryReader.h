#pragma once

#include "MemoryReading.h"

#include <optional>
#include <string_view>

// Reads memory figures from a Linux system whose root directory is `root` ("/" for this
// machine; a fixture tree in tests): `<root>/proc/meminfo`, ZFS's
// `<root>/proc/spl/kstat/zfs/arcstats` when it exists, `<root>/proc/pressure/memory` and
// statvfs(`root`).
namespace MemoryReader {

// The /proc/meminfo fields the telemetry uses, in bytes; a field not in the text is absent.
struct MeminfoFields {
    std::optional<std::uint64_t> memTotal;
    std::optional<std::uint64_t> memFree;
    std::optional<std::uint64_t> memAvailable;
    std::optional<std::uint64_t> inactiveAnon;
    std::optional<std::uint64_t> inactiveFile;
    std::optional<std::uint64_t> sUnreclaim;
    std::optional<std::uint64_t> kernelStack;
    std::optional<std::uint64_t> pageTables;
    std::optional<std::uint64_t> zswap;
    std::optional<std::uint64_t> swapTotal;
    std::optional<std::uint64_t> swapFree;
};

[[nodiscard]] MeminfoFields parseMeminfo(std::string_view text);

// Page counters from meminfo; absent when MemTotal or MemAvailable is missing.
[[nodiscard]] std::optional<VmCounters> vmCounters(const MeminfoFields& fields,
                                                   std::uint64_t pageSize);

[[nodiscard]] std::optional<SwapUsage> swapUsage(const MeminfoFields& fields);

// Counts `bytes` of cache the kernel does not know as reclaimable (ZFS's ARC) as available,
// never above MemTotal. Nothing changes when MemTotal or MemAvailable is missing.
void addReclaimableCache(MeminfoFields& fields, std::uint64_t bytes);

[[nodiscard]] MemoryReading read(const char* root = "/");

// The fields of `<root>/proc/meminfo`, or nothing when the file cannot be read.
[[nodiscard]] std::optional<MeminfoFields> readMeminfo(const char* root = "/");

} // namespace MemoryReader
