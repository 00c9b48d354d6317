#pragma once

#include "LocalStats.h"
#include "MemoryReading.h"

// The telemetry service. It keeps no state: every operation returns what it found, and a
// reading that fails is replaced by a fixed fallback instead of an error.
class SystemTelemetry final {
public:
    static SystemTelemetry& shared();

    // One snapshot of this machine (or of the system tree below `root`, for tests).
    [[nodiscard]] LocalStats fetchLocalStats(const char* root = "/") const;

    // The arithmetic of a snapshot, from a reading that may lack any of its parts.
    [[nodiscard]] static LocalStats localStatsFrom(const MemoryReading& reading);

private:
    SystemTelemetry() = default;
};
