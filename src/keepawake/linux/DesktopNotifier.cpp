#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace DesktopNotifier {

void notify(QDBusConnection bus, const QString& title, const QString& body)
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    call << QStringLiteral("Zentrova") << quint32(0) << QString() << title << body << QStringList()
         << QVariantMap() << qint32(-1);
    bus.asyncCall(call);
}

} // namespace DesktopNotifier
