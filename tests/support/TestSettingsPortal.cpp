/*
 * Plays the desktop's settings portal on a named bus connection of its own. A test constructs it,
 * calls start() to export the object and claim the name, then changes m_colorScheme through
 * setColorScheme(); Read() and the signal both report that one value.
 */
#include "TestSettingsPortal.h"

#include <QDBusMessage>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
} // namespace

TestSettingsPortal::TestSettingsPortal(const QString& connectionName, uint colorScheme)
    : m_connectionName(connectionName),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
      m_colorScheme(colorScheme)
{
}

TestSettingsPortal::~TestSettingsPortal()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool TestSettingsPortal::start()
{
    // The object goes first, so whoever sees the name appear can already call Read().
    return m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(service);
}

void TestSettingsPortal::setColorScheme(uint colorScheme)
{
    // Stored before the signal goes out, so a Read() prompted by it returns the new value.
    m_colorScheme = colorScheme;
    QDBusMessage signal =
        QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(m_colorScheme));
    m_bus.send(signal);
}

QDBusVariant TestSettingsPortal::Read(const QString& group, const QString& key)
{
    // As older portals do: the value in a variant inside the reply's variant.
    if (group == QLatin1String("org.freedesktop.appearance") &&
        key == QLatin1String("color-scheme"))
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_colorScheme)));
    // Another group or key gets an empty string, not a D-Bus error.
    return QDBusVariant(QString());
}
