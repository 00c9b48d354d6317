// Stored bytes into the server-list reader: it must never crash, and a list it accepts must
// come back unchanged, secrets apart, after being written and read again.
#include "FuzzRequire.h"
#include "ServerListJson.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto servers = ServerListJson::decode(bytes);
    if (!servers)
        return 0;

    const QByteArray written = ServerListJson::encode(*servers);
    const auto reread = ServerListJson::decode(written);
    require(reread.has_value(), "what was written cannot be read");
    for (VpsServerConfig& server : *servers) {
        server.password.clear();
        server.apiKey.clear();
    }
    require(*reread == *servers, "a record changed on the way through the stored form");
    require(ServerListJson::encode(*reread) == written, "writing is not stable");
    return 0;
}
