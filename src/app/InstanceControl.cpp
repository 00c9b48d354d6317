#include "InstanceControl.h"

#include "AppState.h"

#include <QDBusError>
#include <QDBusMessage>
#include <cstdio>

InstanceControl::InstanceControl(AppState& state, QObject* parent) : QObject(parent), m_state(state)
{
}

bool InstanceControl::exportOn(QDBusConnection bus)
{
    return bus.registerObject(
        objectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
}

QString InstanceControl::line() const
{
    return m_state.menuBarText();
}

QString InstanceControl::KeepAwake(const QString& choice)
{
    if (choice == QLatin1String("off"))
        return m_state.setKeepAwake(std::nullopt);
    const auto duration = CoffeeDurations::fromRawValue(choice);
    if (!duration) {
        sendErrorReply(
            QDBusError::InvalidArgs,
            QStringLiteral("Unknown duration \"%1\": use 15m, 30m, 1h, 2h, indefinite or off.")
                .arg(choice));
        return {};
    }
    return m_state.setKeepAwake(*duration);
}

int InstanceControl::sendKeepAwake(QDBusConnection bus, const QString& service,
                                   const QString& choice)
{
    if (!bus.isConnected()) {
        std::fputs("Zentrova is not running (no session bus).\n", stderr);
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                       QStringLiteral("KeepAwake"));
    call << choice;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        std::printf("%s\n", reply.arguments().constFirst().toString().toUtf8().constData());
        return 0;
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        std::fputs("Zentrova is not running.\n", stderr);
        return 1;
    }
    std::fprintf(stderr, "%s\n", reply.errorMessage().toUtf8().constData());
    return 2;
}
