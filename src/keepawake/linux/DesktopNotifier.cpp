/*
 * Builds the D-Bus calls for desktop notifications and sends them without blocking. notify() and
 * send() share one message builder; notify() drops the answer, while send() hands it back pending.
 * notificationId() reads the id from that answer, and the id then serves as replacesId or as the
 * argument of close().
 */
#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace DesktopNotifier {
namespace {

QDBusMessage notifyCall(const Notification& notification)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // Urgency has to travel as a D-Bus byte, hence uchar; a plain int would go out as a 32-bit
    // integer.
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(notification.urgency))},
        {QStringLiteral("desktop-entry"), desktopEntry},
    };
    // Notify reads its eight arguments by position, so neither their order nor their types may
    // change.
    call << appName << notification.replacesId << appIcon << notification.summary
         << notification.body << notification.actions << hints << notification.expireTimeoutMs;
    return call;
}

} // namespace

void notify(QDBusConnection bus, const QString& title, const QString& body)
{
    Notification notification;
    notification.summary = title;
    notification.body = body;
    bus.asyncCall(notifyCall(notification));
}

QDBusPendingCall send(QDBusConnection bus, const Notification& notification)
{
    return bus.asyncCall(notifyCall(notification), callTimeoutMs);
}

std::optional<quint32> notificationId(const QDBusMessage& reply)
{
    // A time-out arrives as an error message, so it ends here too.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool isId = false;
    const quint32 id = reply.arguments().constFirst().toUInt(&isId);
    return isId ? std::optional(id) : std::nullopt;
}

void close(QDBusConnection bus, quint32 id)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
    call << id;
    bus.asyncCall(call);
}

bool connectActionInvoked(QDBusConnection bus, QObject* receiver, const char* slot)
{
    // Any server on the bus: a server that replaced another sends under its own unique name.
    return bus.connect(QString(), path, service, QStringLiteral("ActionInvoked"), receiver, slot);
}

} // namespace DesktopNotifier
