#include "ServerListJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>

namespace ServerListJson {
namespace {

// Reads one optional key into `target`; false when the value has the wrong type.
bool readString(const QJsonObject& object, QLatin1StringView key, QString& target)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    target = value.toString();
    return true;
}

bool readInteger(const QJsonObject& object, QLatin1StringView key, qint64& target)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // A number that is no whole 64-bit value (22.5, 1e20) gives back the default, so two
    // different defaults tell it apart from any real value.
    const qint64 asZero = value.toInteger(0);
    if (asZero != value.toInteger(1))
        return false;
    target = asZero;
    return true;
}

bool readBool(const QJsonObject& object, QLatin1StringView key, bool& target)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    target = value.toBool();
    return true;
}

// The JSON reader takes "\ud800" escapes as they are; text that is no Unicode is refused.
bool isValidText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().isValidUtf16();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& item) { return isValidText(item); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || !isValidText(it.value()))
                return false;
        }
    }
    return true;
}

// The keys of a later type's object that this version owns: the id, the name and isEnabled the
// user may change, the secrets that never stay in the list. They live in the record's fields.
constexpr QLatin1StringView ownKeys[] = {
    QLatin1StringView("id"), QLatin1StringView("name"), QLatin1StringView("isEnabled"),
    QLatin1StringView("password"), QLatin1StringView("apiKey")};

QJsonObject withoutOwnKeys(QJsonObject object)
{
    for (QLatin1StringView key : ownKeys)
        object.remove(key);
    return object;
}

QJsonObject withOwnKeys(QJsonObject object, const VpsServerConfig& server)
{
    object.insert(QLatin1StringView("id"), ServerIds::canonical(server.id));
    object.insert(QLatin1StringView("name"), server.name);
    object.insert(QLatin1StringView("isEnabled"), server.isEnabled);
    object.insert(QLatin1StringView("password"), QString());
    object.insert(QLatin1StringView("apiKey"), QString());
    return object;
}

} // namespace

std::optional<VpsServerConfig> decodeRecord(const QJsonObject& object)
{
    if (!isValidText(object))
        return std::nullopt;

    VpsServerConfig server;
    const QJsonValue id = object.value(QLatin1StringView("id"));
    if (id.isUndefined() || id.isNull()) {
        server.id = QUuid::createUuid();
    } else {
        const auto parsed = id.isString() ? ServerIds::parse(id.toString()) : std::nullopt;
        if (!parsed)
            return std::nullopt;
        server.id = *parsed;
    }

    const bool typesRight = readString(object, QLatin1StringView("name"), server.name) &&
                            readString(object, QLatin1StringView("host"), server.host) &&
                            readInteger(object, QLatin1StringView("port"), server.port) &&
                            readString(object, QLatin1StringView("user"), server.user) &&
                            readString(object, QLatin1StringView("authType"), server.authType) &&
                            readString(object, QLatin1StringView("password"), server.password) &&
                            readString(object, QLatin1StringView("keyPath"), server.keyPath) &&
                            readString(object, QLatin1StringView("urlString"), server.urlString) &&
                            readString(object, QLatin1StringView("apiKey"), server.apiKey) &&
                            readBool(object, QLatin1StringView("isEnabled"), server.isEnabled) &&
                            readString(object, QLatin1StringView("jumpHost"), server.jumpHost);
    if (!typesRight)
        return std::nullopt;

    // Decided last: without a stored type, a record with only an agent URL is an HTTP server.
    const QJsonValue type = object.value(QLatin1StringView("connectionType"));
    if (type.isUndefined() || type.isNull()) {
        server.connectionType = !server.urlString.isEmpty() && server.host.isEmpty()
                                    ? ServerConnectionType::http
                                    : ServerConnectionType::ssh;
    } else {
        if (!type.isString())
            return std::nullopt;
        const QString raw = type.toString();
        const auto parsed = ServerConnectionTypes::fromRawValue(raw);
        if (parsed) {
            server.connectionType = *parsed;
        } else {
            // A known type in the wrong letter case is a damaged list; any other name is a type
            // of a later version, whose record is kept as it is so that writing loses nothing.
            for (ServerConnectionType known : ServerConnectionTypes::allCases) {
                if (raw.compare(ServerConnectionTypes::rawValue(known), Qt::CaseInsensitive) == 0)
                    return std::nullopt;
            }
            if (raw.isEmpty())
                return std::nullopt;
            server.laterType = withoutOwnKeys(object);
        }
    }
    return server;
}

std::optional<QList<VpsServerConfig>> decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<VpsServerConfig> servers;
    servers.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            return std::nullopt;
        auto server = decodeRecord(item.toObject());
        if (!server)
            return std::nullopt;
        servers.append(std::move(*server));
    }
    return servers;
}

QJsonObject encodeRecord(const VpsServerConfig& server)
{
    if (server.hasLaterType())
        return withOwnKeys(server.laterType, server);
    QJsonObject record{
        {QLatin1StringView("id"), ServerIds::canonical(server.id)},
        {QLatin1StringView("name"), server.name},
        {QLatin1StringView("connectionType"),
         ServerConnectionTypes::rawValue(server.connectionType)},
        {QLatin1StringView("host"), server.host},
        {QLatin1StringView("port"), server.port},
        {QLatin1StringView("user"), server.user},
        {QLatin1StringView("authType"), server.authType},
        {QLatin1StringView("password"), QString()},
        {QLatin1StringView("keyPath"), server.keyPath},
        {QLatin1StringView("urlString"), server.urlString},
        {QLatin1StringView("apiKey"), QString()},
        {QLatin1StringView("isEnabled"), server.isEnabled},
    };
    if (!server.jumpHost.isEmpty()) // older versions' records stay as they were
        record.insert(QLatin1StringView("jumpHost"), server.jumpHost);
    return record;
}

QByteArray encode(const QList<VpsServerConfig>& servers)
{
    QJsonArray array;
    for (const VpsServerConfig& server : servers)
        array.append(encodeRecord(server));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace ServerListJson
