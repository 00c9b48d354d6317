#pragma once

#include <QDBusConnection>
#include <QString>

// Desktop notifications through org.freedesktop.Notifications; sent, never waited for.
namespace DesktopNotifier {

void notify(QDBusConnection bus, const QString& title, const QString& body);

} // namespace DesktopNotifier
