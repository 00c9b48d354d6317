#pragma once

#include "AppLanguage.h"
#include "SshCollector.h"
#include "VpsServerConfig.h"
#include "VpsTelemetry.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class QNetworkAccessManager;

// The outcome of a connection test: one line for the form, and the sample when there is one.
struct ConnectionTestResult {
    bool success = false;
    QString message;
    std::optional<VpsTelemetry> telemetry;
};

// The collector that fits a server, and the connection test on top of it.
namespace RemoteTelemetry {

// The sample of a server over HTTP or SSH, as its record says; nothing on any failure.
[[nodiscard]] QCoro::Task<std::optional<VpsTelemetry>>
fetchVpsTelemetry(QNetworkAccessManager& network, VpsServerConfig server, SshOptions ssh = {});

// The sample of an SSH server; nothing on any failure.
[[nodiscard]] QCoro::Task<std::optional<VpsTelemetry>> fetchSshTelemetry(VpsServerConfig server,
                                                                         SshOptions ssh = {});

// Fetches once and says in one line of `lang` what came back or what to fix.
[[nodiscard]] QCoro::Task<ConnectionTestResult> testServerConnection(QNetworkAccessManager& network,
                                                                     VpsServerConfig server,
                                                                     AppLanguage lang,
                                                                     SshOptions ssh = {});

// "Connected to NAME[ (HTTP)] • RAM N%" for a sample of `server`.
[[nodiscard]] QString connectedMessage(const VpsServerConfig& server, const VpsTelemetry& telemetry,
                                       AppLanguage lang);

// A percentage as a whole number cut toward zero; a value that is not finite or does not fit a
// 64-bit integer is held at the nearest end (NaN reads as 0).
[[nodiscard]] QString wholePercent(double percent);

} // namespace RemoteTelemetry
