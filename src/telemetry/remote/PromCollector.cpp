/*
 * Reads the node metrics of many servers through one Prometheus server. instances lists what can
 * be picked, and poll fetches the figures: it sends one query per metric, one for the scrape times
 * and one for the target list, then sorts the series by instance and hands each server's share to
 * NodeMetrics. The link between a server and its series is its host, which must equal the
 * "instance" label exactly. A failed figure or scrape time query fails the whole group, while
 * staleness is judged server by server.
 */
#include "PromCollector.h"

#include "HttpCollector.h"
#include "NodeMetrics.h"
#include "PromApi.h"
#include "PromText.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace PromCollector {
namespace {

// Meant for a body without bytes. Status 0 stands for no HTTP answer at all; a status such as 404
// or 500 shows that something answered, but not as the API should.
Failure failureOf(const HttpCollector::Body& body)
{
    if (body.status == 401 || body.status == 403)
        return Failure::refused;
    return body.status == 0 ? Failure::unreachable : Failure::notPrometheus;
}

// Starts from a fresh config and carries over only the token, so the rest of the source's settings
// do not reach the request.
VpsServerConfig at(const VpsServerConfig& source, QString url)
{
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::prometheus;
    server.urlString = std::move(url);
    server.apiKey = source.apiKey;
    return server;
}

struct Query {
    QByteArray metric;
    QString promql;
};

} // namespace

QString baseUrl(const QString& urlString)
{
    QString url = urlString.trimmed();
    if (url.isEmpty())
        return url;
    const QString lowered = url.toLower();
    if (!lowered.startsWith(QLatin1String("http://")) &&
        !lowered.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("http://"));
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QCoro::Task<Listing> instances(QNetworkAccessManager& network, QString urlString, QString token)
{
    VpsServerConfig source;
    source.apiKey = std::move(token);
    QCoro::Task<HttpCollector::Body> request = HttpCollector::fetchBody(
        network,
        at(source, PromApi::queryUrl(baseUrl(urlString), QStringLiteral("node_uname_info"))));
    const HttpCollector::Body body = co_await std::move(request);
    if (!body.bytes)
        co_return Listing{{}, failureOf(body)};
    const PromApi::Vector vector = PromApi::parseVector(*body.bytes);
    if (!vector.ok())
        co_return Listing{{}, Failure::notPrometheus};
    // Keyed by instance, so an instance that appears in several series is listed once, with the
    // nodename of the last one read.
    QHash<QString, QString> names;
    for (const PromApi::Series& series : vector.series) {
        const std::optional<QString> instance = series.label("instance");
        if (instance && !instance->isEmpty())
            names.insert(*instance, series.label("nodename").value_or(QString()));
    }
    Listing listing;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        listing.instances.append({it.key(), it.value()});
    // QHash iterates in no fixed order, so without the sort the list could change its order
    // between calls.
    std::sort(listing.instances.begin(), listing.instances.end(),
              [](const Instance& a, const Instance& b) { return a.instance < b.instance; });
    co_return listing;
}

QCoro::Task<QList<Result>> poll(QNetworkAccessManager& network, QList<VpsServerConfig> servers)
{
    QList<Result> results(servers.size());
    if (servers.isEmpty())
        co_return results;
    const VpsServerConfig source = servers.first();
    const QString base = baseUrl(source.urlString);
    QStringList names;
    for (const VpsServerConfig& server : std::as_const(servers)) {
        // Servers that share a host are asked for once; each still gets its own result, looked up
        // by host at the end.
        if (!server.host.isEmpty() && !names.contains(server.host))
            names.append(server.host);
    }
    if (names.isEmpty()) {
        for (Result& result : results)
            result.failure = Failure::stale;
        co_return results;
    }

    // One query per figure; the root file system's only, the rest of a server's disks stay there.
    const QString root = QStringLiteral("mountpoint=\"/\"");
    std::vector<Query> queries;
    for (const QByteArray& metric : NodeMetrics::names()) {
        const QString name = QString::fromLatin1(metric);
        queries.push_back(
            {metric, PromApi::selector(name, names,
                                       metric.startsWith("node_filesystem_") ? root : QString())});
    }
    // When each server's memory figure was scraped, for the staleness rule.
    const QString stampQuery =
        QLatin1String("timestamp(") +
        PromApi::selector(QStringLiteral("node_memory_MemAvailable_bytes"), names) + u')';

    // Every request goes out at once (the tasks start as they are made); the answers are read in
    // turn.
    std::vector<QCoro::Task<HttpCollector::Body>> requests;
    // The order in this list matters below: the figures at the indexes of `queries`, then the
    // scrape times at queries.size(), then the target list last.
    requests.reserve(queries.size() + 2);
    for (const Query& query : queries)
        requests.push_back(
            HttpCollector::fetchBody(network, at(source, PromApi::queryUrl(base, query.promql))));
    requests.push_back(
        HttpCollector::fetchBody(network, at(source, PromApi::queryUrl(base, stampQuery))));
    requests.push_back(HttpCollector::fetchBody(
        network, at(source, base + QLatin1String("/api/v1/targets?state=active"))));

    std::vector<HttpCollector::Body> bodies;
    bodies.reserve(requests.size());
    for (auto& request : requests)
        bodies.push_back(co_await std::move(request));

    std::optional<Failure> failure;
    QHash<QString, QList<PromText::Sample>> samples;
    QHash<QString, double> stamps;
    double evaluatedAt = 0;
    // The bound leaves out the last body, the target list, because a poll can do without it. The
    // first failure found decides for all servers.
    for (std::size_t i = 0; i + 1 < bodies.size() && !failure; ++i) {
        if (!bodies[i].bytes) {
            failure = failureOf(bodies[i]);
            break;
        }
        const PromApi::Vector vector = PromApi::parseVector(*bodies[i].bytes);
        if (!vector.ok()) {
            failure = Failure::notPrometheus;
            break;
        }
        for (const PromApi::Series& series : vector.series) {
            const std::optional<QString> instance = series.label("instance");
            if (!instance)
                continue;
            // The time comes from the answers, not from this machine's clock, so a clock that
            // differs from the Prometheus server's does not make servers look stale. The latest
            // one is kept, as the queries may be evaluated at slightly different moments.
            evaluatedAt = std::max(evaluatedAt, series.timeS);
            if (i == queries.size()) {
                stamps.insert(*instance, series.value);
                continue;
            }
            // The query's metric, whatever name the answer carries.
            samples[*instance].append(
                PromText::Sample{queries[i].metric, series.labels, series.value, std::nullopt});
        }
    }
    if (failure) {
        for (Result& result : results)
            result.failure = failure;
        co_return results;
    }
    // Without a readable target list, the default interval applies to every server.
    const std::optional<QHash<QString, double>> intervals =
        bodies.back().bytes ? PromApi::parseTargetIntervals(*bodies.back().bytes) : std::nullopt;

    for (qsizetype i = 0; i < servers.size(); ++i) {
        const QString& instance = servers[i].host;
        const auto stamp = stamps.constFind(instance);
        // With a 15 s interval, a stamp 30 s old still passes and one 31 s old is stale. With the
        // default of 60 s the limit is 120 s.
        const double interval =
            intervals ? intervals->value(instance, defaultScrapeIntervalS) : defaultScrapeIntervalS;
        // Prometheus answers with a series for up to five minutes after its last sample; older
        // than two scrapes means the exporter (or its host) stopped answering.
        if (stamp == stamps.constEnd() || evaluatedAt - *stamp > 2 * interval) {
            results[i].failure = Failure::stale;
            continue;
        }
        std::optional<VpsTelemetry> telemetry =
            NodeMetrics::telemetry(samples.value(instance), evaluatedAt);
        // The stamp was recent, but the samples held no usable memory figures, so the server is
        // reported as stale too.
        if (!telemetry) {
            results[i].failure = Failure::stale;
            continue;
        }
        results[i].telemetry = std::move(telemetry);
    }
    co_return results;
}

L10nKey textKey(Failure failure)
{
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // Failure added without a text.
    switch (failure) {
    case Failure::refused:
        return L10nKey::promErrRefused;
    case Failure::notPrometheus:
        return L10nKey::promErrNotPrometheus;
    case Failure::stale:
        return L10nKey::promErrStale;
    case Failure::unreachable:
        break;
    }
    return L10nKey::promErrUnreachable;
}

} // namespace PromCollector
