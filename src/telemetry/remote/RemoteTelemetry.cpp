/*
 * Chooses a collector by the record's connection type, awaits one sample from it, and either hands
 * the bare sample back or turns it into a translated line for the form. Both entry points check
 * the type in the same order and fall through to SSH, so a new type needs a branch in each. The
 * test path keeps the collector's failure long enough to pick a text for it, where the plain fetch
 * reduces every failure to nullopt. Successful tests meet in connectedMessage(), which takes the
 * memory figure from wholePercent().
 */
#include "RemoteTelemetry.h"

#include "HttpCollector.h"
#include "L10n.h"
#include "NodeCollector.h"
#include "PromCollector.h"
#include "RemoteText.h"

#include <cmath>
#include <limits>

namespace RemoteTelemetry {

QCoro::Task<std::optional<VpsTelemetry>> fetchVpsTelemetry(QNetworkAccessManager& network,
                                                           VpsServerConfig server, SshOptions ssh)
{
    // This has to come first: SSH is the fallthrough below, so a record of an unknown type would
    // otherwise be polled over SSH.
    if (server.hasLaterType())
        co_return std::nullopt;
    if (server.connectionType == ServerConnectionType::http)
        co_return co_await HttpCollector::fetch(network, std::move(server));
    if (server.connectionType == ServerConnectionType::node) {
        NodeCollector::Result result = co_await NodeCollector::fetch(network, std::move(server));
        co_return std::move(result.telemetry);
    }
    if (server.connectionType == ServerConnectionType::prometheus) {
        QCoro::Task<QList<PromCollector::Result>> poll =
            PromCollector::poll(network, QList<VpsServerConfig>{std::move(server)});
        QList<PromCollector::Result> results = co_await std::move(poll);
        // first() needs a non-empty list: this relies on poll() answering the one server it was
        // given with a result.
        co_return std::move(results.first().telemetry);
    }
    co_return co_await fetchSshTelemetry(std::move(server), std::move(ssh));
}

QCoro::Task<std::optional<VpsTelemetry>> fetchSshTelemetry(VpsServerConfig server, SshOptions ssh)
{
    // Keeps only the sample; the error kind is dropped here, which is why testServerConnection()
    // calls SshCollector::fetch() itself.
    const ServerTestResult result = co_await SshCollector::fetch(std::move(server), std::move(ssh));
    co_return result.telemetry;
}

ConnectionTestResult promResult(const VpsServerConfig& server, PromCollector::Result result,
                                AppLanguage lang)
{
    // A result without telemetry must carry a failure, since it is dereferenced to find the text.
    if (!result.telemetry)
        return ConnectionTestResult{
            false, L10n::text(PromCollector::textKey(*result.failure), lang), {}};
    // The message is built before the return statement moves the telemetry out of the result it
    // reads.
    QString message = connectedMessage(server, *result.telemetry, lang);
    return ConnectionTestResult{true, std::move(message), std::move(result.telemetry)};
}

QCoro::Task<ConnectionTestResult> testServerConnection(QNetworkAccessManager& network,
                                                       VpsServerConfig server, AppLanguage lang,
                                                       SshOptions ssh)
{
    if (server.hasLaterType())
        co_return ConnectionTestResult{false, L10n::text(L10nKey::serverTypeUnknown, lang), {}};
    if (server.connectionType == ServerConnectionType::node) {
        // Passed without std::move, unlike in fetchVpsTelemetry(), because connectedMessage()
        // still reads the record after the fetch.
        NodeCollector::Result result = co_await NodeCollector::fetch(network, server);
        if (!result.telemetry) {
            co_return ConnectionTestResult{
                false, L10n::text(NodeCollector::textKey(*result.failure), lang), {}};
        }
        QString message = connectedMessage(server, *result.telemetry, lang);
        co_return ConnectionTestResult{true, std::move(message), std::move(result.telemetry)};
    }
    if (server.connectionType == ServerConnectionType::prometheus) {
        QCoro::Task<QList<PromCollector::Result>> poll =
            PromCollector::poll(network, QList<VpsServerConfig>{server});
        QList<PromCollector::Result> results = co_await std::move(poll);
        co_return promResult(server, std::move(results.first()), lang);
    }
    if (server.connectionType == ServerConnectionType::http) {
        std::optional<VpsTelemetry> telemetry = co_await HttpCollector::fetch(network, server);
        // This collector returns just an optional, with no reason attached, so every HTTP failure
        // gets the same generic text.
        if (!telemetry)
            co_return ConnectionTestResult{false, L10n::text(L10nKey::httpErrGeneric, lang), {}};
        QString message = connectedMessage(server, *telemetry, lang);
        co_return ConnectionTestResult{true, std::move(message), std::move(telemetry)};
    }
    ServerTestResult result = co_await SshCollector::fetch(server, std::move(ssh));
    // The form shows the text chosen by error kind; the detail ssh wrote to its standard error is
    // not passed on.
    if (!result.telemetry) {
        co_return ConnectionTestResult{
            false, L10n::text(SshErrors::textKey(result.errorKind), lang), {}};
    }
    QString message = connectedMessage(server, *result.telemetry, lang);
    co_return ConnectionTestResult{true, std::move(message), std::move(result.telemetry)};
}

QString connectedMessage(const VpsServerConfig& server, const VpsTelemetry& telemetry,
                         AppLanguage lang)
{
    const bool http = server.connectionType == ServerConnectionType::http;
    const bool node = server.connectionType == ServerConnectionType::node;
    const bool prometheus = server.connectionType == ServerConnectionType::prometheus;
    // The reported host name wins, then the record's own name, then its URL or host, depending on
    // the connection type.
    QString name;
    if (telemetry.hostname)
        name = *telemetry.hostname; // even when empty
    else if (!server.name.isEmpty())
        name = server.name;
    else
        name =
            ServerConnectionTypes::usesUrl(server.connectionType) ? server.urlString : server.host;
    const double percent = telemetry.ram ? telemetry.ram->percent.value_or(0) : 0;
    const QString figure = wholePercent(percent);
    // The name may come from the server, so it goes through plain() whichever source it had. The
    // percent sign is left off when the figure is "--".
    return L10n::text(L10nKey::connectedSummary, lang) + u' ' + RemoteText::plain(name) +
           (http         ? QLatin1String(" (HTTP)")
            : node       ? QLatin1String(" (node exporter)")
            : prometheus ? QLatin1String(" (Prometheus)")
                         : QLatin1String()) +
           QStringLiteral(" \u2022 RAM ") + figure +
           (figure == QLatin1String("--") ? QString() : QStringLiteral("%"));
}

// Cutting happens after the range check, so the upper bound is 101 rather than 100: 99.9 gives
// "99", 100.4 gives "100" and 101 gives "--". The isfinite() test is needed for NaN, which makes
// both comparisons false and would reach the cast to int, where its result is undefined.
QString wholePercent(double percent)
{
    // A share of memory lies between 0 and 100; anything else (1e309, -5, NaN) is no figure.
    if (!std::isfinite(percent) || percent < 0 || percent >= 101)
        return QStringLiteral("--");
    return QString::number(static_cast<int>(std::trunc(percent)));
}

} // namespace RemoteTelemetry
