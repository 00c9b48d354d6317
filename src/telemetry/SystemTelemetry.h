#pragma once

#include "LocalTelemetry.h"

#include <utility>

// The telemetry service of the program: one instance, no state. It forwards to the local half
// (memory, processes, relief) and the remote half (servers over SSH or HTTP), which are separate
// libraries that do not know each other; the store only ever talks to this class.
class SystemTelemetry final {
public:
    static SystemTelemetry& shared();

    // --- this machine ---------------------------------------------------------------------

    [[nodiscard]] LocalStats fetchLocalStats(const char* root = "/") const
    {
        return LocalTelemetry::shared().fetchLocalStats(root);
    }
    [[nodiscard]] static LocalStats localStatsFrom(const MemoryReading& reading)
    {
        return LocalTelemetry::localStatsFrom(reading);
    }
    [[nodiscard]] QList<ProcessHog> fetchTopProcesses(int limit, const char* root = "/") const
    {
        return LocalTelemetry::shared().fetchTopProcesses(limit, root);
    }
    [[nodiscard]] bool killProcess(qint32 pid, bool force) const
    {
        return LocalTelemetry::shared().killProcess(pid, force);
    }
    [[nodiscard]] double purgeInactiveMemory(const char* root = "/") const
    {
        return LocalTelemetry::shared().purgeInactiveMemory(root);
    }
    [[nodiscard]] QCoro::Task<int>
    unloadOllamaModels(QNetworkAccessManager& network,
                       QUrl baseUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"))) const
    {
        return LocalTelemetry::shared().unloadOllamaModels(network, std::move(baseUrl));
    }
    [[nodiscard]] QStringList killHangingMetalRunners(const char* root = "/") const
    {
        return LocalTelemetry::shared().killHangingMetalRunners(root);
    }

private:
    SystemTelemetry() = default;
};
