/*
 * Forwards each secret operation to SecretStore::shared() and hands its result back unchanged,
 * holding no state here; service() just returns a fixed name.
 */
#include "KeychainHelper.h"

#include "linux/SecretStore.h"

namespace KeychainHelper {

QString service()
{
    return QStringLiteral("com.larkwell.Zentrova.vps");
}

bool save(const QString& key, const QString& value)
{
    return SecretStore::shared().save(key, value);
}

std::optional<QString> load(const QString& key)
{
    return SecretStore::shared().load(key);
}

void remove(const QString& key)
{
    SecretStore::shared().remove(key);
}

Status status()
{
    return SecretStore::shared().status();
}

} // namespace KeychainHelper
