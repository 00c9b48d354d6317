#include "ServerCheck.h"

#include "AppState.h"
#include "ServerFailure.h"
#include "SshAliases.h"
#include "SshInputParser.h"
#include "SystemTelemetry.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTimer>
#include <cstdio>

namespace {

AppLanguage storedLanguage()
{
    const QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
    return Languages::fromRawValue(settings.value(AppState::languageStorageKey).toString())
        .value_or(AppLanguage::en);
}

bool isHttpAddress(const QString& target)
{
    const QString lowered = target.trimmed().toLower();
    return lowered.startsWith(QLatin1String("http://")) ||
           lowered.startsWith(QLatin1String("https://"));
}

// A host that is a name of the user's ssh configuration: ssh says which user and port it stands
// for where the target names none. The host stays the name, so ssh applies the rest of the
// entry (jump host, key, options) itself.
QCoro::Task<> check(VpsServerConfig server, ParsedSshInput parsed)
{
    if (server.connectionType == ServerConnectionType::ssh &&
        SshAliases::hostNames().contains(server.host)) {
        const std::optional<SshAlias> alias = co_await SshAliases::resolve(server.host);
        if (alias && !parsed.user && !alias->user.isEmpty())
            server.user = alias->user;
        if (alias && !parsed.port)
            server.port = alias->port;
    }
    QNetworkAccessManager network;
    // The form's own test, so that the line reads as the form would say it.
    QCoro::Task<ConnectionTestResult> test =
        ServerFailure::check(network, std::move(server), storedLanguage());
    const ConnectionTestResult result = co_await std::move(test);
    std::fprintf(stderr, "%s\n", result.message.toUtf8().constData());
    if (result.success && result.telemetry) {
        const QByteArray json = VpsTelemetryJson::encode(*result.telemetry, true);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    }
    std::fflush(stdout);
    QCoreApplication::exit(result.success ? 0 : 1);
}

} // namespace

namespace ServerCheck {

VpsServerConfig serverFor(const QString& target, const QString& token,
                          const QProcessEnvironment& environment, const QString& instance)
{
    VpsServerConfig server;
    server.id = QUuid::createUuid();
    server.name.clear(); // the message then names the server by its own host name
    if (!instance.isEmpty()) {
        server.connectionType = ServerConnectionType::prometheus;
        server.urlString = target.trimmed();
        server.host = instance.trimmed();
        server.apiKey =
            token.isEmpty() ? environment.value(QStringLiteral("ZENTROVA_TOKEN")) : token;
        return server;
    }
    const std::optional<QString> node = SshInputParser::nodeExporterUrl(target);
    if (node || isHttpAddress(target)) {
        server.connectionType = node ? ServerConnectionType::node : ServerConnectionType::http;
        server.urlString = node.value_or(target);
        server.apiKey =
            token.isEmpty() ? environment.value(QStringLiteral("ZENTROVA_TOKEN")) : token;
        return server;
    }
    const ParsedSshInput parsed = SshInputParser::parse(target);
    server.connectionType = ServerConnectionType::ssh;
    server.host = parsed.host;
    server.port = parsed.port.value_or(22);
    server.user = parsed.user.value_or(QStringLiteral("root"));
    const QString password = environment.value(QStringLiteral("ZENTROVA_PASSWORD"));
    if (!password.isEmpty()) {
        server.authType = QStringLiteral("password");
        server.password = password;
        server.keyPath.clear();
    } else {
        // A key without a path leaves the choice to ssh: the agent and the default keys.
        server.authType = QStringLiteral("key");
        server.keyPath = parsed.keyPath.value_or(QString());
    }
    return server;
}

void start(const QString& target, const QString& token, const QString& instance)
{
    const VpsServerConfig server =
        serverFor(target, token, QProcessEnvironment::systemEnvironment(), instance);
    QTimer::singleShot(
        0, [server, parsed = SshInputParser::parse(target)] { (void)check(server, parsed); });
}

} // namespace ServerCheck
