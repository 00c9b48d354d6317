#pragma once

#include "PanelModule.h"
#include "PanelModuleLoader.h"

#include <QObject>
#include <QQuickWindow>
#include <QtGlobal>

// The panel module of this build, found and loaded by the app's own loader. Programs that use
// it are set up with zentrova_host_panel_module() (CMake), which names the file.
inline PanelModule& loadedPanelModule()
{
    qputenv(PanelModuleLoader::overrideVariable, ZENTROVA_PANEL_MODULE_FILE);
    QString error;
    PanelModule* module = PanelModuleLoader::load(&error);
    if (!module)
        qFatal("The panel module did not load: %s", qPrintable(error));
    return *module;
}

// The panel and the server manager of `state`, from the module.
inline std::unique_ptr<PanelViews> panelViewsFor(AppState& state, CoffeeManager& coffee)
{
    return loadedPanelModule().createViews(state, coffee);
}

inline QQuickWindow* quickWindow(QWindow* window)
{
    return qobject_cast<QQuickWindow*>(window);
}
