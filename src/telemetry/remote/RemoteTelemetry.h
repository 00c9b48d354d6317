#pragma once

#include "AppLanguage.h"
#include "PromCollector.h"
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

// The sample of a server from its agent, its node exporter or over SSH, as its record says;
// nothing on any failure (and for a record of a type this version does not know).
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

// The connection test's result for one server's answer through a Prometheus server.
[[nodiscard]] ConnectionTestResult promResult(const VpsServerConfig& server,
                                              PromCollector::Result result, AppLanguage lang);

// "Connected to NAME[ (HTTP)| (node exporter)| (Prometheus)] • RAM N%" for a sample of `server`
// ("RAM --" without a figure); a name from the server is made plain (RemoteText).
[[nodiscard]] QString connectedMessage(const VpsServerConfig& server, const VpsTelemetry& telemetry,
                                       AppLanguage lang);

// A percentage as a whole number cut toward zero; "--" for a value that is not finite or lies
// outside 0 to 100 (a value just past 100, as rounding on the server leaves it, reads as 100).
[[nodiscard]] QString wholePercent(double percent);

} // namespace RemoteTelemetry
