#pragma once

#include <QString>

class SecretsModule;

// Finds and loads the secrets module, once per process.
namespace SecretsModuleLoader {

// The module's file name, and a variable naming a file that replaces the search.
inline constexpr char fileName[] = "zentrova-secrets.so";
inline constexpr char overrideVariable[] = "ZENTROVA_SECRETS_MODULE";

// The module, loaded at the first call; nullptr when it is missing or cannot be loaded, which
// is said once on standard error. `error` receives the reason.
[[nodiscard]] SecretsModule* load(QString* error = nullptr);

} // namespace SecretsModuleLoader
