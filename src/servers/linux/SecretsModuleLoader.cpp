/*
 * Hands the generic module loader the interface type, file name and override variable of the
 * secrets module, with a callback that prints the reason for a failure.
 */
#include "SecretsModuleLoader.h"

#include "ModuleLoader.h"
#include "SecretsModule.h"

#include <cstdio>

namespace SecretsModuleLoader {

SecretsModule* load(QString* error)
{
    return ModuleLoader::loadOnce<SecretsModule>(
        fileName, overrideVariable, error, [](const QString& why) {
            std::fprintf(stderr,
                         "The secret service cannot be used: its module could not be loaded "
                         "(%s).\n",
                         qPrintable(why));
        });
}

} // namespace SecretsModuleLoader
