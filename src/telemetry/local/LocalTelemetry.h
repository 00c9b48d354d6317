#pragma once

#include "LocalStats.h"
#include "MemoryReading.h"
#include "ProcessHog.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

class QNetworkAccessManager;

// What a terminate or kill click came to.
enum class KillOutcome {
    delivered,    // the listed process got the signal
    failed,       // no such process, or not ours to signal
    alreadyEnded, // the pid now names another process: nothing was signalled
};

// Bounds of one press of the model-server relief.
struct UnloadLimits {
    std::chrono::milliseconds deadline{60'000}; // for the list and every unload together
    int maxModels = 64;                         // unload requests per press
    qint64 maxReplyBytes = 16 * 1024 * 1024;    // of any one reply
};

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
    // The scan keeps files open between calls for speed: this closes them, for times when no
    // scan is expected for a while.
    void releaseProcessScan() const;
    // Lets the scan keep the files of a large process table open; call it once at start.
    static void raiseOpenFileLimit();
    // SIGKILL when forced, else SIGTERM, to the process `pid` only while it is still the one
    // that started at `startTime` (as listed by fetchTopProcesses); else nothing is sent.
    [[nodiscard]] KillOutcome killProcess(qint32 pid, bool force, std::uint64_t startTime) const;

    // Flushes the caches, presses the kernel to reclaim inactive memory and returns the
    // megabytes of free memory gained (never negative). Blocks while it works: call it off the
    // GUI thread. The pressure never takes memory the machine or this process's cgroup
    // cannot spare; two calls at once take turns. When `stop` becomes true (the app quits) it
    // stops waiting for the flush, or stops pressing and frees what it holds, and returns 0.
    [[nodiscard]] double purgeInactiveMemory(const char* root = "/",
                                             const std::atomic<bool>* stop = nullptr) const;

    // Asks the local model server to unload its loaded models, one request at a time, within
    // the limits; returns how many it unloaded (answered with a 2xx status). 0 when the server
    // does not answer usefully. Redirects to another origin are not followed.
    [[nodiscard]] QCoro::Task<int>
    unloadOllamaModels(QNetworkAccessManager& network,
                       QUrl baseUrl = QUrl(QStringLiteral("http://127.0.0.1:11434")),
                       UnloadLimits limits = {}) const;

    // Ends stuck GPU runner processes (TERM, then KILL after 120 ms) and returns their
    // lower-cased file names, one per process that really got the signal. Blocks while it
    // works: call it off the GUI thread. Stops between processes once `stop` becomes true.
    [[nodiscard]] QStringList
    killHangingMetalRunners(const char* root = "/", const std::atomic<bool>* stop = nullptr) const;

private:
    LocalTelemetry() = default;
};
