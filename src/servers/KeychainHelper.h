#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The secret store of the servers' passwords and agent tokens: one item per secret in the
// desktop's secret service, with the attributes service = "com.larkwell.Zentrova.vps" and
// account = the key ("vps_<ID>_password", "vps_<ID>_apikey").
//
// The calls are synchronous and meant for the GUI thread, yet never freeze it: each gives up
// after about two seconds, a locked collection is reported at once (the desktop is asked to
// unlock it in the background), and without a secret service every call fails at once.
namespace KeychainHelper {
Q_NAMESPACE

// What the secret store can do at the moment, for views that explain why passwords are not kept.
enum class Status {
    available,
    locked,          // the keyring is locked; the desktop has been asked to unlock it
    noSecretService, // no secret service runs, or it stopped answering
};
Q_ENUM_NS(Status)

[[nodiscard]] QString service();

// Stores `value`; an empty value removes the item and reports success. False when the value is
// no valid text or the store could not take it.
bool save(const QString& key, const QString& value);
// The stored text; none when there is no item, its bytes are not UTF-8, or the store is not
// available.
[[nodiscard]] std::optional<QString> load(const QString& key);
// Removes the item. A removal the store cannot carry out now (locked keyring) is kept and done
// once it can, during this run.
void remove(const QString& key);

[[nodiscard]] Status status();

} // namespace KeychainHelper
