#include "HttpCollector.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

QNetworkRequest makeRequest(const QUrl& url, const QString& token, const QByteArray& basic,
                            bool bearerOnly)
{
    QNetworkRequest request(url);
    // Redirects are followed by hand, so that none leads to another host (Qt would follow it
    // there, token and all). No transfer time-out: Qt's restarts with every byte; the whole
    // request has one deadline instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", "ZentrovaNative/2.2");
    if (!token.isEmpty()) {
        if (!bearerOnly)
            request.setRawHeader("X-API-Key", token.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    } else if (!basic.isEmpty()) {
        request.setRawHeader("Authorization", "Basic " + basic.toBase64());
    }
    return request;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Answer {
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    QUrl location; // set for a redirect
    bool complete = false;
};

// One request, ended by `deadline` at the latest.
QCoro::Task<Answer> get(QPointer<QNetworkAccessManager> network, QNetworkRequest request,
                        QDeadlineTimer deadline)
{
    Answer answer;
    if (!network || deadline.hasExpired())
        co_return answer;
    QPointer<QNetworkReply> reply = network->get(request);
    reply->setReadBufferSize(HttpCollector::readBufferSize);
    // Set once more behind the start of the request, which Qt may leave to the event loop:
    // a limit set before that start never reaches the network thread.
    QMetaObject::invokeMethod(
        reply.data(),
        [reply] {
            if (reply)
                reply->setReadBufferSize(HttpCollector::readBufferSize);
        },
        Qt::QueuedConnection);
    bool failed = false;   // too large or too late
    bool tooLarge = false; // an answer came, so its status is kept
    const QMetaObject::Connection reading =
        QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [&] {
            answer.body += reply->readAll();
            if (answer.body.size() > HttpCollector::bodyLimit) {
                failed = tooLarge = true;
                reply->abort(); // last: finishing may resume the waiting coroutine right here
            }
        });
    // Owned by the reply, which outlives the wait: the abort may resume the coroutine from
    // inside the timer's signal.
    auto* limit = new QTimer(reply.data());
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply.data(), [&] {
        failed = true;
        reply->abort();
    });
    limit->start(int(qMax<qint64>(deadline.remainingTime(), 0)));
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    if (!reply)
        co_return Answer{};
    limit->stop();
    QObject::disconnect(reading); // nothing may reach this frame once it is gone
    reply->deleteLater();
    if (failed) {
        Answer refused;
        if (tooLarge)
            refused.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        co_return refused;
    }
    if (reply->isOpen())
        answer.body += reply->readAll();
    if (answer.body.size() > HttpCollector::bodyLimit)
        co_return Answer{};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    if (isRedirect(answer.status)) {
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty())
            answer.location = request.url().resolved(QUrl::fromEncoded(location));
    }
    answer.complete = reply->error() == QNetworkReply::NoError;
    co_return answer;
}

} // namespace

namespace HttpCollector {

bool mayFollow(const QUrl& entered, const QUrl& target)
{
    const QString scheme = entered.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return target.scheme().toLower() == scheme &&
           entered.host().compare(target.host(), Qt::CaseInsensitive) == 0 &&
           entered.port(defaultPort) == target.port(defaultPort);
}

std::optional<QUrl> requestUrl(const QString& urlString, const QString& apiKey)
{
    QString url = urlString.trimmed();
    if (url.isEmpty())
        return std::nullopt;
    const QString lowered = url.toLower();
    if (!lowered.startsWith(QLatin1String("http://")) &&
        !lowered.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("https://"));
    const QString token = apiKey.trimmed();
    if (!token.isEmpty() && !url.contains(QLatin1String("key=")) &&
        !url.contains(QLatin1String("token=")))
        url += (url.contains(u'?') ? u'&' : u'?') + QLatin1String("key=") + token;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;
    return parsed;
}

QCoro::Task<std::optional<VpsTelemetry>> fetch(QNetworkAccessManager& network,
                                               VpsServerConfig server)
{
    Fetched fetched = co_await fetchWithStatus(network, std::move(server));
    co_return std::move(fetched.telemetry);
}

QCoro::Task<Fetched> fetchWithStatus(QNetworkAccessManager& network, VpsServerConfig server)
{
    QCoro::Task<Body> request = fetchBody(network, std::move(server));
    const Body body = co_await std::move(request);
    if (!body.bytes)
        co_return Fetched{std::nullopt, body.status};
    co_return Fetched{VpsTelemetryJson::decode(*body.bytes), body.status};
}

QCoro::Task<Body> fetchBody(QNetworkAccessManager& network, VpsServerConfig server)
{
    // A node exporter or Prometheus server (and any proxy before it) writes request lines into
    // its logs: their token travels in the Authorization header alone. The agent reads it from
    // the query too.
    const bool bearerOnly = server.connectionType == ServerConnectionType::prometheus ||
                            server.connectionType == ServerConnectionType::node;
    const std::optional<QUrl> entered =
        requestUrl(server.urlString, bearerOnly ? QString() : server.apiKey);
    if (!entered)
        co_return Body{};
    const QString token = server.apiKey.trimmed();
    const QByteArray basic = server.connectionType == ServerConnectionType::node &&
                                     token.isEmpty() && !server.password.isEmpty()
                                 ? (server.user + u':' + server.password).toUtf8()
                                 : QByteArray();
    QPointer<QNetworkAccessManager> manager(&network);

    const QDeadlineTimer deadline(timeoutMs);
    QUrl url = *entered;
    for (int hop = 0; hop <= redirectLimit; ++hop) {
        const Answer answer =
            co_await get(manager, makeRequest(url, token, basic, bearerOnly), deadline);
        if (answer.location.isValid()) {
            // Never elsewhere: not to another host or port, not to file: or data: addresses.
            if (!mayFollow(*entered, answer.location))
                co_return Body{std::nullopt, answer.status};
            url = answer.location;
            continue;
        }
        if (!answer.complete || answer.status < 200 || answer.status > 299)
            co_return Body{std::nullopt, answer.status};
        co_return Body{answer.body, answer.status};
    }
    co_return Body{};
}

} // namespace HttpCollector
