#pragma once

#include <cstdint>
#include <optional>

// What the system reader delivers: raw counters, before any arithmetic. A reading that
// failed is absent, and the telemetry service replaces it by its fixed fallback.
struct VmCounters {
    std::uint64_t activePages = 0;
    std::uint64_t wirePages = 0;
    std::uint64_t compressorPages = 0;
    std::uint64_t freePages = 0;
    std::uint64_t inactivePages = 0;
};

struct SwapUsage {
    std::uint64_t totalBytes = 0;
    std::uint64_t usedBytes = 0;
};

struct VolumeCapacity {
    std::optional<std::int64_t> availableBytes;
    std::optional<std::uint64_t> totalBytes;
};

struct MemoryReading {
    std::uint64_t physicalBytes = 0;
    std::uint64_t pageSize = 4096;
    std::optional<VmCounters> vm;
    std::optional<SwapUsage> swap;
    std::optional<VolumeCapacity> volume;
    // Percent of the last 10 s in which some task waited for memory; absent without PSI.
    std::optional<double> psiSomeAvg10;
};
