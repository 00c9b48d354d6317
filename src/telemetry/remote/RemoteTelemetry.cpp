#include "RemoteTelemetry.h"

#include "HttpCollector.h"
#include "L10n.h"

#include <cmath>
#include <limits>

namespace RemoteTelemetry {

QCoro::Task<std::optional<VpsTelemetry>> fetchVpsTelemetry(QNetworkAccessManager& network,
                                                           VpsServerConfig server, SshOptions ssh)
{
    if (server.connectionType == ServerConnectionType::http)
        co_return co_await HttpCollector::fetch(network, std::move(server));
    co_return co_await fetchSshTelemetry(std::move(server), std::move(ssh));
}

QCoro::Task<std::optional<VpsTelemetry>> fetchSshTelemetry(VpsServerConfig server, SshOptions ssh)
{
    const ServerTestResult result = co_await SshCollector::fetch(std::move(server), std::move(ssh));
    co_return result.telemetry;
}

QCoro::Task<ConnectionTestResult> testServerConnection(QNetworkAccessManager& network,
                                                       VpsServerConfig server, AppLanguage lang,
                                                       SshOptions ssh)
{
    if (server.connectionType == ServerConnectionType::http) {
        std::optional<VpsTelemetry> telemetry = co_await HttpCollector::fetch(network, server);
        if (!telemetry)
            co_return ConnectionTestResult{false, L10n::text(L10nKey::httpErrGeneric, lang), {}};
        QString message = connectedMessage(server, *telemetry, lang);
        co_return ConnectionTestResult{true, std::move(message), std::move(telemetry)};
    }
    ServerTestResult result = co_await SshCollector::fetch(server, std::move(ssh));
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
    QString name;
    if (telemetry.hostname)
        name = *telemetry.hostname; // even when empty
    else if (!server.name.isEmpty())
        name = server.name;
    else
        name = http ? server.urlString : server.host;
    const double percent = telemetry.ram ? telemetry.ram->percent.value_or(0) : 0;
    return L10n::text(L10nKey::connectedSummary, lang) + u' ' + name +
           (http ? QLatin1String(" (HTTP)") : QLatin1String()) + QStringLiteral(" \u2022 RAM ") +
           wholePercent(percent) + u'%';
}

QString wholePercent(double percent)
{
    using Limits = std::numeric_limits<qint64>;
    if (std::isnan(percent))
        return QStringLiteral("0");
    // 2^63 is exactly representable; anything at or past it does not fit.
    constexpr double top = 9223372036854775808.0;
    if (percent >= top)
        return QString::number(Limits::max());
    if (percent < -top)
        return QString::number(Limits::min());
    return QString::number(static_cast<qint64>(std::trunc(percent)));
}

} // namespace RemoteTelemetry
