#pragma once

#include <QString>
#include <QStringList>

class SecretsModule;

// Finds and loads the secrets module, once per process.
namespace SecretsModuleLoader {

// The module's file name, and a variable naming a file that replaces the search.
inline constexpr char fileName[] = "zentrova-secrets.so";
inline constexpr char overrideVariable[] = "ZENTROVA_SECRETS_MODULE";

// Where the module is looked for, in order: the file the variable names, alone, when it is set;
// else next to the binary (the build tree), the library folder beside the binary's prefix, and
// the installed library folder.
[[nodiscard]] QStringList candidates();

// The module, loaded at the first call; nullptr when it is missing or cannot be loaded, which
// is said once on standard error. `error` receives the reason.
[[nodiscard]] SecretsModule* load(QString* error = nullptr);

} // namespace SecretsModuleLoader
