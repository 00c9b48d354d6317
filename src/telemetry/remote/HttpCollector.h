#pragma once

#include "VpsServerConfig.h"
#include "VpsTelemetry.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

// One sample from the HTTP agent on a server: one GET, the agent's JSON document back.
namespace HttpCollector {

inline constexpr qsizetype bodyLimit = 1024 * 1024; // an agent's document is a few hundred bytes
// What Qt's network layer may hold of a reply before it stops reading the socket; without a
// bound it reads ahead as fast as a server sends, far past bodyLimit.
inline constexpr qint64 readBufferSize = 64 * 1024;
// From the start of the request to the last byte of the answer, redirects included.
inline constexpr int timeoutMs = 4000;
inline constexpr int redirectLimit = 10;

// The address to ask: trimmed, "https://" put in front unless it names http or https, and the
// token appended as "key=" (with "?" or "&", not percent-encoded) unless the text already holds
// "key=" or "token=". Nothing for an empty or invalid address.
[[nodiscard]] std::optional<QUrl> requestUrl(const QString& urlString, const QString& apiKey);

// Whether a redirect from `entered` to `target` is followed: only to the same scheme, host and
// port (the token travels in the address's query, so it must not go anywhere else).
[[nodiscard]] bool mayFollow(const QUrl& entered, const QUrl& target);

// The sample, or nothing on any failure (no address, no complete answer within 4 s of the start,
// a status outside 2xx, a body over 1 MiB or one that is not the agent's document, a redirect
// anywhere but the same scheme, host and port).
[[nodiscard]] QCoro::Task<std::optional<VpsTelemetry>> fetch(QNetworkAccessManager& network,
                                                             VpsServerConfig server);

// fetch() with the HTTP status of the last answer (0 when none came), for a caller that tells
// failures apart (a refused token answers 401 or 403).
struct Fetched {
    std::optional<VpsTelemetry> telemetry;
    int status = 0;
};
[[nodiscard]] QCoro::Task<Fetched> fetchWithStatus(QNetworkAccessManager& network,
                                                   VpsServerConfig server);

// The transport under fetch(), shared with the node exporter's collector: one GET at the record's
// address with the rules above (token, redirects, deadline, bounded body). For a node exporter
// without a token, a non-empty password is sent as basic authentication with the record's user.
// For a Prometheus server the token goes only as "Authorization: Bearer", never in the address.
struct Body {
    std::optional<QByteArray> bytes; // the body of a complete 2xx answer
    int status = 0;                  // of the last answer; 0 when none came
};
[[nodiscard]] QCoro::Task<Body> fetchBody(QNetworkAccessManager& network, VpsServerConfig server);

} // namespace HttpCollector
