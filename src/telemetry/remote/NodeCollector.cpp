/*
 * Gets one sample from a server's metrics page, or the reason why there is none. The address is
 * completed first, HttpCollector::fetchBody makes the transfer, PromText::parse receives the names
 * NodeMetrics wants, and NodeMetrics::telemetry builds the sample. Nothing is kept between calls.
 */
#include "NodeCollector.h"

#include "HttpCollector.h"
#include "NodeMetrics.h"
#include "PromText.h"

#include <QDateTime>
#include <QUrl>

namespace NodeCollector {

QString metricsUrl(const QString& urlString)
{
    QString url = urlString.trimmed();
    if (url.isEmpty())
        return url;
    const QString lowered = url.toLower();
    if (!lowered.startsWith(QLatin1String("http://")) &&
        !lowered.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("http://"));
    const QUrl parsed(url);
    if (parsed.isValid() && (parsed.path().isEmpty() || parsed.path() == QLatin1String("/")) &&
        !parsed.hasQuery() && !parsed.hasFragment()) {
        if (url.endsWith(u'/'))
            url.chop(1);
        url += QLatin1String("/metrics");
    }
    return url;
}

QCoro::Task<Result> fetch(QNetworkAccessManager& network, VpsServerConfig server)
{
    server.urlString = metricsUrl(server.urlString);
    QCoro::Task<HttpCollector::Body> request = HttpCollector::fetchBody(network, server);
    const HttpCollector::Body body = co_await std::move(request);
    if (!body.bytes) {
        if (body.status == 401 || body.status == 403)
            co_return Result{std::nullopt, Failure::refused};
        // Status 0 also covers an empty or invalid address, while a 404 or a redirect that is not
        // followed keeps its status and counts as notMetrics.
        co_return Result{std::nullopt,
                         body.status == 0 ? Failure::unreachable : Failure::notMetrics};
    }
    const PromText::Parsed page = PromText::parse(*body.bytes, &NodeMetrics::names());
    std::optional<VpsTelemetry> telemetry =
        page.ok() ? NodeMetrics::telemetry(page.samples,
                                           double(QDateTime::currentMSecsSinceEpoch()) / 1000)
                  : std::nullopt;
    if (!telemetry)
        co_return Result{std::nullopt, Failure::notMetrics};
    co_return Result{std::move(telemetry), std::nullopt};
}

L10nKey textKey(Failure failure)
{
    switch (failure) {
    case Failure::refused:
        return L10nKey::nodeErrRefused;
    case Failure::notMetrics:
        return L10nKey::nodeErrNotMetrics;
    case Failure::unreachable:
        break;
    }
    return L10nKey::nodeErrUnreachable;
}

} // namespace NodeCollector
