#include "PanelModuleLoader.h"

#include "ModuleLoader.h"
#include "PanelModule.h"
#include "SystemTrayModule.h"

#include <cstdio>

namespace PanelModuleLoader {

PanelModule* load(QString* error)
{
    static const ModuleLoader::Loaded loaded = [] {
        ModuleLoader::Loaded result =
            ModuleLoader::loadFirst(fileName, overrideVariable, [](QObject* instance) {
                return qobject_cast<PanelModule*>(instance) != nullptr;
            });
        if (!result.instance) {
            std::fprintf(stderr,
                         "The panel could not be loaded (%s); the top-bar item works without "
                         "it.\n",
                         qPrintable(result.error));
        }
        return result;
    }();
    if (error)
        *error = loaded.error;
    return qobject_cast<PanelModule*>(loaded.instance);
}

SystemTrayModule* loadSystemTray(QString* error)
{
    static const ModuleLoader::Loaded loaded = [] {
        ModuleLoader::Loaded result = ModuleLoader::loadFirst(
            systemTrayFileName, systemTrayOverrideVariable,
            [](QObject* instance) { return qobject_cast<SystemTrayModule*>(instance) != nullptr; });
        if (!result.instance) {
            std::fprintf(stderr,
                         "The system-tray icon could not be loaded (%s); the line goes to the "
                         "terminal instead.\n",
                         qPrintable(result.error));
        }
        return result;
    }();
    if (error)
        *error = loaded.error;
    return qobject_cast<SystemTrayModule*>(loaded.instance);
}

} // namespace PanelModuleLoader
