/*
 * Chooses a Qt platform list from the session's environment variables and hands it to Qt through
 * QT_QPA_PLATFORM.
 */
#include "DisplayPlatform.h"

#include <QStringList>

namespace DisplayPlatform {

QByteArray preferred(const QProcessEnvironment& env)
{
    // A variable set to an empty string counts as unset here.
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() ||
        env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        env.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    // "GNOME", "ubuntu:GNOME", "GNOME-Classic:GNOME", …
    const QStringList desktops =
        env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
    // Whole entries are compared: "ubuntu:GNOME" matches, "GNOME-Classic" alone does not.
    if (!desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return {};
    return QByteArrayLiteral("xcb;wayland");
}

void apply()
{
    const QByteArray platform = preferred(QProcessEnvironment::systemEnvironment());
    // Child processes started later inherit this variable.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace DisplayPlatform
