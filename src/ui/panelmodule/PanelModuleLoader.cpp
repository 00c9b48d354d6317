/*
 * Each function passes ModuleLoader::loadOnce a file name, an overriding environment variable and
 * a callback that words the failure for standard error. The two calls differ only in interface,
 * names and message.
 */
#include "PanelModuleLoader.h"

#include "ModuleLoader.h"
#include "PanelModule.h"
#include "SystemTrayModule.h"

#include <cstdio>

namespace PanelModuleLoader {

PanelModule* load(QString* error)
{
    return ModuleLoader::loadOnce<PanelModule>(
        fileName, overrideVariable, error, [](const QString& why) {
            // The bytes from qPrintable live only until this statement ends, so the pointer must
            // not be kept.
            std::fprintf(stderr,
                         "The panel could not be loaded (%s); the top-bar item works without "
                         "it.\n",
                         qPrintable(why));
        });
}

SystemTrayModule* loadSystemTray(QString* error)
{
    return ModuleLoader::loadOnce<SystemTrayModule>(
        systemTrayFileName, systemTrayOverrideVariable, error, [](const QString& why) {
            std::fprintf(stderr,
                         "The system-tray icon could not be loaded (%s); the line goes to the "
                         "terminal instead.\n",
                         qPrintable(why));
        });
}

} // namespace PanelModuleLoader
