#include "SleepInhibitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

const QString gnomeService = QStringLiteral("org.gnome.SessionManager");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString appName = QStringLiteral("Zentrova");
constexpr quint32 inhibitIdle = 8;

std::optional<quint32> cookieOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    bool ok = false;
    const quint32 cookie = reply.arguments().constFirst().toUInt(&ok);
    // 0 is our "nothing held"; an inhibitor that answers 0 gave us nothing to release.
    return ok && cookie != 0 ? std::optional(cookie) : std::nullopt;
}

} // namespace

std::optional<quint32> SleepInhibitor::inhibit(const QString& reason)
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const bool gnome = m_bus.interface() && m_bus.interface()->isServiceRegistered(gnomeService);
    QDBusMessage call;
    if (gnome) {
        call = QDBusMessage::createMethodCall(gnomeService,
                                              QStringLiteral("/org/gnome/SessionManager"),
                                              gnomeService, QStringLiteral("Inhibit"));
        call << appName << quint32(0) << reason << inhibitIdle;
    } else {
        call = QDBusMessage::createMethodCall(screenSaverService,
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              screenSaverService, QStringLiteral("Inhibit"));
        call << appName << reason;
    }
    const auto cookie = cookieOf(m_bus.call(call, QDBus::Block, int(m_replyTimeout.count())));
    if (cookie)
        m_heldBy = gnome ? Service::gnomeSession : Service::screenSaver;
    return cookie;
}

void SleepInhibitor::release(quint32 cookie)
{
    QDBusMessage call;
    switch (m_heldBy) {
    case Service::none:
        return;
    case Service::gnomeSession:
        call = QDBusMessage::createMethodCall(gnomeService,
                                              QStringLiteral("/org/gnome/SessionManager"),
                                              gnomeService, QStringLiteral("Uninhibit"));
        break;
    case Service::screenSaver:
        call = QDBusMessage::createMethodCall(screenSaverService,
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              screenSaverService, QStringLiteral("UnInhibit"));
        break;
    }
    call << cookie;
    // The release is not waited for: the inhibitor also drops it when our connection goes.
    m_bus.asyncCall(call);
    m_heldBy = Service::none;
}
