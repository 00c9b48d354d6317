/*
 * Both ends of the program's D-Bus control. The object exported by exportOn() answers KeepAwake
 * and ShowPanel from the application state, and showPanelOf() and sendKeepAwake() make those calls
 * to a running instance. The two ends share the object path, interface name, error names and reply
 * words, so a change to one must be matched in the other.
 */
#include "InstanceControl.h"

#include "AppState.h"
#include "CoffeeManager.h"

#include <QDBusError>
#include <QDBusMessage>
#include <cstdio>

InstanceControl::InstanceControl(AppState& state, QObject* parent) : QObject(parent), m_state(state)
{
}

bool InstanceControl::exportOn(QDBusConnection bus)
{
    // Exported slots are reached by their C++ names, which the callers below spell as strings;
    // renaming a slot breaks them.
    return bus.registerObject(
        objectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
}

QString InstanceControl::line() const
{
    return m_state.menuBarText();
}

namespace {

QString unknownDuration(const QString& choice)
{
    return QStringLiteral("Unknown duration \"%1\": use 15m, 30m, 1h, 2h, indefinite or off.")
        .arg(choice);
}

} // namespace

QString InstanceControl::KeepAwake(const QString& choice)
{
    // "off" is not looked up as a duration; it is passed on as an absent one.
    if (choice == QLatin1String("off"))
        return m_state.setKeepAwake(std::nullopt);
    const auto duration = CoffeeDurations::fromRawValue(choice);
    if (!duration) {
        // Once an error reply is sent, Qt ignores the return value, so the empty string does not
        // reach the caller.
        sendErrorReply(QDBusError::InvalidArgs, unknownDuration(choice));
        return {};
    }
    const QString message = m_state.setKeepAwake(*duration);
    // setKeepAwake() returns a message either way, so success is judged by whether keep-awake is
    // now active.
    if (!m_state.coffee().isActive()) {
        // Refused by the battery guard, or nobody to hold the inhibition: not a success. The
        // reason is the one the panel's keep-awake card shows.
        sendErrorReply(keepAwakeRefusedError, m_state.coffee().refusalMessage(m_state.language()));
        return {};
    }
    return message;
}

QString InstanceControl::ShowPanel()
{
    if (!m_hasPanel) {
        sendErrorReply(noPanelError, QStringLiteral("this instance prints its line in a terminal"));
        return {};
    }
    // The check after this relies on the connected slots having run before the emit returns, as
    // direct connections do.
    Q_EMIT panelRequested();
    // The panel's module may have failed to load just now.
    if (!m_hasPanel) {
        sendErrorReply(noPanelError, QStringLiteral("the panel could not be loaded"));
        return {};
    }
    // showPanelOf() compares this word to choose its message.
    return m_panelWindowed ? QStringLiteral("window") : QStringLiteral("popover");
}

std::optional<QString> InstanceControl::showPanelOf(QDBusConnection bus, const QString& service)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                             QStringLiteral("ShowPanel"));
    // Waits up to 5 s; a timeout arrives as an error message and so yields nullopt.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    if (!reply.arguments().isEmpty() &&
        reply.arguments().constFirst().toString() == QLatin1String("window")) {
        return QStringLiteral("Zentrova is already running. This desktop shows no tray icons, so "
                              "it is in its own window, \"Zentrova\" (in the window list or task "
                              "bar), now brought to the front.");
    }
    return QStringLiteral("Zentrova is already running; its panel is open.");
}

// Returns the exit status: 0 when done, 1 when no instance runs or the request is refused, 2 for a
// bad choice or another error.
int InstanceControl::sendKeepAwake(QDBusConnection bus, const QString& service,
                                   const QString& choice)
{
    // Checked before the bus is used, so a mistyped choice gives 2 even when nothing is running.
    if (choice != QLatin1String("off") && !CoffeeDurations::fromRawValue(choice)) {
        std::fprintf(stderr, "%s\n", unknownDuration(choice).toUtf8().constData());
        return 2;
    }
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
    // The bus's own errors for a service name that nobody owns.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        std::fputs("Zentrova is not running.\n", stderr);
        return 1;
    }
    // The text is printed as in the general case below; what differs is the status, 1 instead of
    // 2.
    if (reply.errorName() == keepAwakeRefusedError) {
        std::fprintf(stderr, "%s\n", reply.errorMessage().toUtf8().constData());
        return 1;
    }
    std::fprintf(stderr, "%s\n", reply.errorMessage().toUtf8().constData());
    return 2;
}
