#include "HttpCollector.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

QNetworkRequest makeRequest(const QUrl& url, const QString& token, bool withToken)
{
    QNetworkRequest request(url);
    // Redirects are followed by hand, so that the token headers can be left off where they must
    // not go (Qt would copy them to any host).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(HttpCollector::timeoutMs);
    request.setRawHeader("User-Agent", "ZentrovaNative/2.2");
    if (withToken && !token.isEmpty()) {
        request.setRawHeader("X-API-Key", token.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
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

QCoro::Task<Answer> get(QPointer<QNetworkAccessManager> network, QNetworkRequest request)
{
    Answer answer;
    if (!network)
        co_return answer;
    QPointer<QNetworkReply> reply = network->get(request);
    bool tooLarge = false;
    QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [&] {
        answer.body += reply->readAll();
        if (answer.body.size() > HttpCollector::bodyLimit) {
            tooLarge = true;
            reply->abort(); // last: finishing may resume the waiting coroutine right here
        }
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    if (!reply)
        co_return Answer{};
    reply->deleteLater();
    if (tooLarge)
        co_return Answer{};
    if (reply->isOpen())
        answer.body += reply->readAll();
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

bool mayCarryToken(const QUrl& entered, const QUrl& target)
{
    const bool sameHost = entered.host().compare(target.host(), Qt::CaseInsensitive) == 0;
    const bool downgrade =
        entered.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
    return sameHost && !downgrade;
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
    const std::optional<QUrl> entered = requestUrl(server.urlString, server.apiKey);
    if (!entered)
        co_return Fetched{};
    const QString token = server.apiKey.trimmed();
    QPointer<QNetworkAccessManager> manager(&network);

    QUrl url = *entered;
    for (int hop = 0; hop <= redirectLimit; ++hop) {
        const Answer answer = co_await get(
            manager, makeRequest(url, token, HttpCollector::mayCarryToken(*entered, url)));
        if (answer.location.isValid()) {
            // Only to another web address: Qt would also open file: and data: addresses.
            if (answer.location.scheme() != QLatin1String("http") &&
                answer.location.scheme() != QLatin1String("https"))
                co_return Fetched{std::nullopt, answer.status};
            url = answer.location;
            continue;
        }
        if (!answer.complete || answer.status < 200 || answer.status > 299)
            co_return Fetched{std::nullopt, answer.status};
        co_return Fetched{VpsTelemetryJson::decode(answer.body), answer.status};
    }
    co_return Fetched{};
}

} // namespace HttpCollector
