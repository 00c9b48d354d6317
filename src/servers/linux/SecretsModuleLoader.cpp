#include "SecretsModuleLoader.h"

#include "ModuleLoader.h"
#include "SecretsModule.h"

#include <cstdio>

namespace SecretsModuleLoader {

SecretsModule* load(QString* error)
{
    static const ModuleLoader::Loaded loaded = [] {
        ModuleLoader::Loaded result =
            ModuleLoader::loadFirst(fileName, overrideVariable, [](QObject* instance) {
                return qobject_cast<SecretsModule*>(instance) != nullptr;
            });
        if (!result.instance) {
            std::fprintf(stderr,
                         "The secret service cannot be used: its module could not be loaded "
                         "(%s).\n",
                         qPrintable(result.error));
        }
        return result;
    }();
    if (error)
        *error = loaded.error;
    return qobject_cast<SecretsModule*>(loaded.instance);
}

} // namespace SecretsModuleLoader
