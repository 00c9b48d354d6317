#pragma once

#include "L10n.h"
#include "VpsServerConfig.h"
#include "VpsTelemetry.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class QNetworkAccessManager;

// Servers whose node exporters a Prometheus server scrapes, read through that server: one instant
// query per figure for all of them at once, with the HTTP agent's transport rules (token,
// redirects only to the same place, one 4 s deadline, a body of at most 1 MiB).
namespace PromCollector {

enum class Failure {
    unreachable,   // no answer at all
    refused,       // 401 or 403
    notPrometheus, // an answer, but not the API's
    stale,         // the server has no sample of the instance from its last two scrapes
};

struct Result {
    std::optional<VpsTelemetry> telemetry;
    std::optional<Failure> failure; // set exactly when there is no telemetry
};

struct Instance {
    QString instance; // the "instance" label, as the record keeps it
    QString nodename; // the host name node_uname_info gives
};

struct Listing {
    QList<Instance> instances; // sorted by instance
    std::optional<Failure> failure;
};

// When the scrape interval of an instance cannot be read, the server's default is assumed.
inline constexpr double defaultScrapeIntervalS = 60;

// The server's base address: trimmed, "http://" in front when no scheme is written, without a
// trailing "/".
[[nodiscard]] QString baseUrl(const QString& urlString);

// The instances with node metrics (those that have node_uname_info).
[[nodiscard]] QCoro::Task<Listing> instances(QNetworkAccessManager& network, QString urlString,
                                             QString token);

// One result per server, in order. Every server is read from the first one's Prometheus server
// and token (the caller groups them so).
[[nodiscard]] QCoro::Task<QList<Result>> poll(QNetworkAccessManager& network,
                                              QList<VpsServerConfig> servers);

// The sentence the connection test and the card show for a failure.
[[nodiscard]] L10nKey textKey(Failure failure);

} // namespace PromCollector
