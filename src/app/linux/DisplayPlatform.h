#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

// Which of Qt's window-system platforms the app's windows use.
namespace DisplayPlatform {

// The platform list for a session with `env`, or empty for Qt's own choice. GNOME on Wayland
// lets no client place its windows and offers no layer-shell, so there the panel would open
// wherever the shell puts new windows (its far left, away from the item); through Xwayland the
// same shell places it at the item. Wayland stays the fallback when no X server answers. A
// platform the user chose is kept.
[[nodiscard]] QByteArray preferred(const QProcessEnvironment& env);

// Applies `preferred` to this process; call before the application object exists.
void apply();

} // namespace DisplayPlatform
