#pragma once

#include "L10n.h"
#include "VpsServerConfig.h"
#include "VpsTelemetry.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class QNetworkAccessManager;

// One sample from a node exporter: one GET of its metrics page, with the HTTP agent's transport
// rules (token, redirects only to the same place, one 4 s deadline, a body of at most 1 MiB).
namespace NodeCollector {

enum class Failure {
    unreachable, // no answer at all: stopped, wrong port, time-out, TLS
    refused,     // 401 or 403
    notMetrics,  // an answer, but no node exporter's page (another status, a bad page)
};

struct Result {
    std::optional<VpsTelemetry> telemetry;
    std::optional<Failure> failure; // set exactly when there is no telemetry
};

// The address to ask: trimmed, "http://" in front when no scheme is written (exporters rarely
// speak TLS), "/metrics" when no path is given.
[[nodiscard]] QString metricsUrl(const QString& urlString);

[[nodiscard]] QCoro::Task<Result> fetch(QNetworkAccessManager& network, VpsServerConfig server);

// The sentence the connection test and the card show for a failure.
[[nodiscard]] L10nKey textKey(Failure failure);

} // namespace NodeCollector
