#pragma once

#include "LocalStats.h"
#include "MemoryReading.h"
#include "ProcessHog.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

// The local half of the telemetry service (SystemTelemetry forwards to it). It keeps no state:
// every operation returns what it found, and a reading that fails is replaced by a fixed
// fallback instead of an error.
class LocalTelemetry final {
public:
    static LocalTelemetry& shared();

    // One snapshot of this machine (or of the system tree below `root`, for tests).
    [[nodiscard]] LocalStats fetchLocalStats(const char* root = "/") const;

    // The arithmetic of a snapshot, from a reading that may lack any of its parts.
    [[nodiscard]] static LocalStats localStatsFrom(const MemoryReading& reading);

    // The `limit` heaviest processes of at least 40 MB, heaviest first; equal sizes keep the
    // order the kernel lists them in.
    [[nodiscard]] QList<ProcessHog> fetchTopProcesses(int limit, const char* root = "/") const;
    // SIGKILL when forced, else SIGTERM; true when the signal was delivered.
    [[nodiscard]] bool killProcess(qint32 pid, bool force) const;

    // Flushes the caches, presses the kernel to reclaim inactive memory and returns the
    // megabytes of free memory gained (never negative). Blocks while it works.
    [[nodiscard]] double purgeInactiveMemory(const char* root = "/") const;

    // Asks the local model server to unload every loaded model, one request at a time;
    // returns how many requests were sent (0 when the server does not answer usefully).
    [[nodiscard]] QCoro::Task<int>
    unloadOllamaModels(QNetworkAccessManager& network,
                       QUrl baseUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"))) const;

    // Ends stuck GPU runner processes (TERM, then KILL after 120 ms) and returns their
    // lower-cased file names, one per signalled process.
    [[nodiscard]] QStringList killHangingMetalRunners(const char* root = "/") const;

private:
    LocalTelemetry() = default;
};
