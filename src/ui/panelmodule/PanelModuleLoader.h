#pragma once

#include <QString>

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

// The panel module, loaded at the first call; nullptr when it is missing or cannot be loaded,
// which is said once on standard error. `error` receives the reason.
[[nodiscard]] PanelModule* load(QString* error = nullptr);

// The same for the system-tray module; it may be asked for before any application object.
[[nodiscard]] SystemTrayModule* loadSystemTray(QString* error = nullptr);

} // namespace PanelModuleLoader
