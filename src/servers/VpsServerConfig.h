#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <array>
#include <optional>

// How the telemetry of a server is collected. The raw value ("SSH", "HTTP", "NODE", "PROMETHEUS")
// is what the stored server list holds; it is compared case-sensitively.
namespace ServerConnectionTypes {
Q_NAMESPACE

// node: the metrics page of a node exporter on the server, read over HTTP.
// prometheus: the server's figures as a Prometheus server holds them (urlString: the Prometheus
// server, host: the instance name its series carry); one query serves every server of that URL.
enum class ServerConnectionType { ssh, http, node, prometheus };
Q_ENUM_NS(ServerConnectionType)

inline constexpr std::array<ServerConnectionType, 4> allCases{
    ServerConnectionType::ssh, ServerConnectionType::http, ServerConnectionType::node,
    ServerConnectionType::prometheus};

[[nodiscard]] QString rawValue(ServerConnectionType type);
// Accepts exactly "SSH", "HTTP", "NODE" and "PROMETHEUS"; "ssh" is no connection type.
[[nodiscard]] std::optional<ServerConnectionType> fromRawValue(QStringView raw);
// Whether the server is reached at a URL (the agent, a node exporter or a Prometheus server)
// rather than over SSH.
[[nodiscard]] inline bool usesUrl(ServerConnectionType type)
{
    return type != ServerConnectionType::ssh;
}

} // namespace ServerConnectionTypes

using ServerConnectionTypes::ServerConnectionType;

// One configured remote server. Both kinds share the record; the fields of the other kind are
// kept as they are. The defaults are those a stored record without the key gets (the id
// excepted, which is null here and fresh when read).
struct VpsServerConfig {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(ServerConnectionType connectionType MEMBER connectionType)
    Q_PROPERTY(QString host MEMBER host)
    Q_PROPERTY(qint64 port MEMBER port)
    Q_PROPERTY(QString user MEMBER user)
    Q_PROPERTY(QString authType MEMBER authType)
    Q_PROPERTY(QString keyPath MEMBER keyPath)
    Q_PROPERTY(QString urlString MEMBER urlString)
    Q_PROPERTY(bool isEnabled MEMBER isEnabled)
    Q_PROPERTY(QString jumpHost MEMBER jumpHost)
    // The secrets are deliberately not exposed as properties: views never need to read them.

public:
    QUuid id;
    QString name = QStringLiteral("Serwer VPS");
    ServerConnectionType connectionType = ServerConnectionType::ssh;
    QString host;
    qint64 port = 22;
    QString user = QStringLiteral("root");
    QString authType = QStringLiteral("password"); // "password", "key", anything else: neither
    QString password;                              // in memory and the secret store only
    QString keyPath = QStringLiteral("~/.ssh/id_ed25519");
    QString urlString;
    QString apiKey; // in memory and the secret store only
    bool isEnabled = true;
    // ssh's ProxyJump for this server ("bastion", "user@bastion:2222"); empty: as ssh's own
    // configuration says.
    QString jumpHost;
    // The stored object of a server whose connection type a later version wrote, less the keys
    // held in the fields above (id, name, isEnabled, secrets): written back as it was, never
    // polled. Empty otherwise.
    QJsonObject laterType;

    [[nodiscard]] bool hasLaterType() const { return !laterType.isEmpty(); }

    friend bool operator==(const VpsServerConfig&, const VpsServerConfig&) = default;
};
Q_DECLARE_METATYPE(VpsServerConfig)

// Names derived from a server's id.
namespace ServerIds {

// The 36-character upper-case form in which ids are stored and used in names.
[[nodiscard]] QString canonical(const QUuid& id);
// Accepts only the 8-4-4-4-12 hexadecimal form (either case), without braces.
[[nodiscard]] std::optional<QUuid> parse(QStringView text);
// Secret-store accounts: "vps_<ID>_password" and "vps_<ID>_apikey".
[[nodiscard]] QString passwordAccount(const QUuid& id);
[[nodiscard]] QString apiKeyAccount(const QUuid& id);

} // namespace ServerIds
