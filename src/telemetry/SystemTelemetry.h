#pragma once

#include "HttpCollector.h"
#include "LocalTelemetry.h"
#include "RemoteTelemetry.h"
#include "SshErrorKind.h"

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
    void releaseProcessScan() const { LocalTelemetry::shared().releaseProcessScan(); }
    static void raiseOpenFileLimit() { LocalTelemetry::raiseOpenFileLimit(); }
    [[nodiscard]] KillOutcome killProcess(qint32 pid, bool force, std::uint64_t startTime) const
    {
        return LocalTelemetry::shared().killProcess(pid, force, startTime);
    }
    [[nodiscard]] double purgeInactiveMemory(const char* root = "/",
                                             const std::atomic<bool>* stop = nullptr) const
    {
        return LocalTelemetry::shared().purgeInactiveMemory(root, stop);
    }
    [[nodiscard]] QCoro::Task<int>
    unloadOllamaModels(QNetworkAccessManager& network,
                       QUrl baseUrl = QUrl(QStringLiteral("http://127.0.0.1:11434")),
                       UnloadLimits limits = {}) const
    {
        return LocalTelemetry::shared().unloadOllamaModels(network, std::move(baseUrl), limits);
    }
    [[nodiscard]] QStringList killHangingMetalRunners(const char* root = "/",
                                                      const std::atomic<bool>* stop = nullptr) const
    {
        return LocalTelemetry::shared().killHangingMetalRunners(root, stop);
    }

    // --- remote servers --------------------------------------------------------------------

    using SshErrorKind = ::SshErrorKind;
    using ServerTestResult = ::ServerTestResult;
    using ConnectionTestResult = ::ConnectionTestResult;

    // The sample of a server over HTTP or SSH, as its record says; nothing on any failure.
    [[nodiscard]] QCoro::Task<std::optional<VpsTelemetry>>
    fetchVpsTelemetry(QNetworkAccessManager& network, VpsServerConfig server,
                      SshOptions ssh = {}) const
    {
        return RemoteTelemetry::fetchVpsTelemetry(network, std::move(server), std::move(ssh));
    }
    // One line for the server form: what came back, or what to fix.
    [[nodiscard]] QCoro::Task<ConnectionTestResult>
    testServerConnection(QNetworkAccessManager& network, VpsServerConfig server, AppLanguage lang,
                         SshOptions ssh = {}) const
    {
        return RemoteTelemetry::testServerConnection(network, std::move(server), lang,
                                                     std::move(ssh));
    }
    [[nodiscard]] QCoro::Task<ServerTestResult>
    fetchSshTelemetryWithDiagnostics(VpsServerConfig server, SshOptions ssh = {}) const
    {
        return SshCollector::fetch(std::move(server), std::move(ssh));
    }
    [[nodiscard]] QCoro::Task<std::optional<VpsTelemetry>>
    fetchSshTelemetry(VpsServerConfig server, SshOptions ssh = {}) const
    {
        return RemoteTelemetry::fetchSshTelemetry(std::move(server), std::move(ssh));
    }
    [[nodiscard]] QCoro::Task<std::optional<VpsTelemetry>>
    fetchHttpTelemetry(QNetworkAccessManager& network, VpsServerConfig server) const
    {
        return HttpCollector::fetch(network, std::move(server));
    }
    [[nodiscard]] static SshErrorKind classifySshStderr(QStringView stderrText)
    {
        return SshErrors::classifySshStderr(stderrText);
    }

private:
    SystemTelemetry() = default;
};
