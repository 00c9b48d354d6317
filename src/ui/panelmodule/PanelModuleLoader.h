#pragma once

#include <QString>
#include <QStringList>

class PanelModule;
class SystemTrayModule;

// Finds and loads the app's modules, each once per process: the panel, and the XEmbed tray
// icon of desktops without a status-notifier watcher.
namespace PanelModuleLoader {

// The panel module's file name, and a variable naming a file that replaces the search.
inline constexpr char fileName[] = "zentrova-panel.so";
inline constexpr char overrideVariable[] = "ZENTROVA_PANEL_MODULE";
inline constexpr char systemTrayFileName[] = "zentrova-systemtray.so";
inline constexpr char systemTrayOverrideVariable[] = "ZENTROVA_SYSTEMTRAY_MODULE";

// Where a module is looked for, in order: the file the variable names, alone, when it is set;
// else next to the binary (the build tree), the library folder beside the binary's prefix,
// and the installed library folder.
[[nodiscard]] QStringList candidates(const char* file, const char* variable);

// The panel module, loaded at the first call; nullptr when it is missing or cannot be loaded,
// which is said once on standard error. `error` receives the reason.
[[nodiscard]] PanelModule* load(QString* error = nullptr);

// The same for the system-tray module; it may be asked for before any application object.
[[nodiscard]] SystemTrayModule* loadSystemTray(QString* error = nullptr);

} // namespace PanelModuleLoader
