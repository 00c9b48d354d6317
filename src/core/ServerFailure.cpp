/*
 * Turns a server's connection check into a sample or a sentence. check() sends HTTP agents through
 * checkHttp(), which keeps the response status so that agentTextKey() can choose the sentence, and
 * hands the other kinds to the shared telemetry's test. line() adds a time to a sentence chosen
 * earlier.
 */
#include "ServerFailure.h"

#include "HttpCollector.h"
#include "SystemTelemetry.h"

namespace ServerFailure {

L10nKey agentTextKey(int status)
{
    // Only 401 and 403 count as a refused token; 0, 404 and 500 all give the generic sentence.
    return status == 401 || status == 403 ? L10nKey::httpErrTokenRefused : L10nKey::httpErrGeneric;
}

namespace {

// The connection test of the server manager, which reaches every kind through its collector.
QCoro::Task<ConnectionTestResult> checkByTest(QNetworkAccessManager& network,
                                              VpsServerConfig server, AppLanguage lang,
                                              SshOptions ssh)
{
    QCoro::Task<ConnectionTestResult> test = SystemTelemetry::shared().testServerConnection(
        network, std::move(server), lang, std::move(ssh));
    co_return co_await std::move(test);
}

QCoro::Task<ConnectionTestResult> checkHttp(QNetworkAccessManager& network, VpsServerConfig server,
                                            AppLanguage lang)
{
    // The server is a by-value parameter, so it lives in the coroutine's frame and is still there
    // for the message after the wait. The network manager is only referenced and must outlive the
    // task.
    QCoro::Task<HttpCollector::Fetched> fetch = HttpCollector::fetchWithStatus(network, server);
    HttpCollector::Fetched fetched = co_await std::move(fetch);
    if (!fetched.telemetry)
        co_return ConnectionTestResult{false, L10n::text(agentTextKey(fetched.status), lang), {}};
    QString message = RemoteTelemetry::connectedMessage(server, *fetched.telemetry, lang);
    co_return ConnectionTestResult{true, std::move(message), std::move(fetched.telemetry)};
}

} // namespace

// One function per kind of server: a new kind is one more case here.
QCoro::Task<ConnectionTestResult> check(QNetworkAccessManager& network, VpsServerConfig server,
                                        AppLanguage lang, SshOptions ssh)
{
    switch (server.connectionType) {
    case ServerConnectionType::http:
        return checkHttp(network, std::move(server), lang);
    case ServerConnectionType::ssh:
    case ServerConnectionType::node:
    case ServerConnectionType::prometheus:
        break;
    }
    // The SSH options matter only on this path; the HTTP check takes none.
    return checkByTest(network, std::move(server), lang, std::move(ssh));
}

QString line(const QString& sentence, const QDateTime& since, AppLanguage lang)
{
    const QString time = since.toLocalTime().toString(QStringLiteral("HH:mm"));
    return sentence +
           (lang == AppLanguage::pl ? QStringLiteral(" (od ") : QStringLiteral(" (since ")) + time +
           u')';
}

} // namespace ServerFailure
