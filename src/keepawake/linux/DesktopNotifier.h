#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

class QObject;

// Desktop notifications through org.freedesktop.Notifications.
namespace DesktopNotifier {

inline const QString service = QStringLiteral("org.freedesktop.Notifications");
inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
inline const QString appName = QStringLiteral("Zentrova");
// The icon and the desktop entry the app installs, so servers show and group it as the app.
inline const QString appIcon = QStringLiteral("com.larkwell.Zentrova");
inline const QString desktopEntry = QStringLiteral("com.larkwell.Zentrova");
inline constexpr int callTimeoutMs = 5000;

enum class Urgency : uchar { low = 0, normal = 1, critical = 2 };

struct Notification {
    QString summary;
    QString body;
    quint32 replacesId = 0; // the notification shown in place of this one's predecessor
    // Pairs of action key and label; "default" is the click on the notification itself.
    QStringList actions;
    Urgency urgency = Urgency::normal;
    qint32 expireTimeoutMs = -1; // the server's choice
};

// Sends without waiting for the answer.
void notify(QDBusConnection bus, const QString& title, const QString& body);

// Sends; the answer (awaited by the caller) carries the id the server gave.
[[nodiscard]] QDBusPendingCall send(QDBusConnection bus, const Notification& notification);
// The id in a server's answer to send(), or nothing when no server answered (none on the bus,
// or no answer within callTimeoutMs).
[[nodiscard]] std::optional<quint32> notificationId(const QDBusMessage& reply);

// Takes a notification off the screen (sent without waiting).
void close(QDBusConnection bus, quint32 id);

// Connects `slot(uint id, QString actionKey)` of `receiver` to the servers' ActionInvoked.
bool connectActionInvoked(QDBusConnection bus, QObject* receiver, const char* slot);

} // namespace DesktopNotifier
