/*
 * Converts a server's connection type and id to and from their exact text forms, and builds the
 * secret-store account names. The parsers give no value for text outside those forms. Both account
 * names rest on canonical(), so a change to its spelling would lose the secrets stored under the
 * old names.
 */
#include "VpsServerConfig.h"

namespace ServerConnectionTypes {

QString rawValue(ServerConnectionType type)
{
    switch (type) {
    case ServerConnectionType::http:
        return QStringLiteral("HTTP");
    case ServerConnectionType::node:
        return QStringLiteral("NODE");
    case ServerConnectionType::prometheus:
        return QStringLiteral("PROMETHEUS");
    case ServerConnectionType::ssh:
        break;
    }
    return QStringLiteral("SSH");
}

std::optional<ServerConnectionType> fromRawValue(QStringView raw)
{
    for (ServerConnectionType type : allCases) {
        // Comparing with rawValue() keeps reading and writing in step when a type is added to
        // allCases.
        if (raw == rawValue(type))
            return type;
    }
    return std::nullopt;
}

} // namespace ServerConnectionTypes

namespace ServerIds {

QString canonical(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parse(QStringView text)
{
    // Fixes the length that the dash positions below rely on; the braced form has 38 characters
    // and fails here.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString passwordAccount(const QUuid& id)
{
    return QStringLiteral("vps_") + canonical(id) + QStringLiteral("_password");
}

QString apiKeyAccount(const QUuid& id)
{
    return QStringLiteral("vps_") + canonical(id) + QStringLiteral("_apikey");
}

} // namespace ServerIds
