#pragma once

#include <QString>
#include <optional>

// Launch at login through the XDG autostart directory: our desktop entry in
// `$XDG_CONFIG_HOME/autostart` means enabled, unless it says Hidden=true.
namespace LoginItem {

[[nodiscard]] QString autostartFile();
[[nodiscard]] bool isEnabled();
// Writes or removes the entry; on failure the system's description of what went wrong.
[[nodiscard]] std::optional<QString> setEnabled(bool enabled, const QString& executable);

// The Exec value for a program path: quoted, with the characters the desktop-entry format
// reserves inside quotes escaped, so any path starts exactly that program.
[[nodiscard]] QString execValue(const QString& executable);

} // namespace LoginItem
