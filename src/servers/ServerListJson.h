#pragma once

#include "VpsServerConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <optional>

// The stored form of the server list: UTF-8 JSON, one object per server, in list order.
namespace ServerListJson {

// Every key may be absent or null and then takes the record's default ("connectionType" is
// derived from "urlString" and "host"); unknown keys are ignored. A value of the wrong JSON type,
// a known connection type in the wrong letter case ("ssh"), a bad id or text that is no JSON
// array of objects makes the whole list unreadable: no value, and the caller keeps the list it
// has. Any other connection type is one of a later version: its record is kept whole
// (VpsServerConfig::laterType) and written back as it was.
[[nodiscard]] std::optional<QList<VpsServerConfig>> decode(const QByteArray& json);
[[nodiscard]] std::optional<VpsServerConfig> decodeRecord(const QJsonObject& object);

// All twelve keys (a record of a later type: its own keys), the id in upper case, and "" for
// "password" and "apiKey" whatever the record holds: the secrets belong in the secret store.
[[nodiscard]] QByteArray encode(const QList<VpsServerConfig>& servers);
[[nodiscard]] QJsonObject encodeRecord(const VpsServerConfig& server);

} // namespace ServerListJson
