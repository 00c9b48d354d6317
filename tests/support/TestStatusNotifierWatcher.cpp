/*
 * Plays a status-notifier watcher on its own bus connection. The constructor exports the object,
 * while start() and stop() take and give up the name, so a test can let the watcher vanish and
 * return. Registrations arrive over D-Bus and end up in m_items, which the property and the
 * signals report.
 */
#include "TestStatusNotifierWatcher.h"

#include <QDBusMessage>
#include <QTimer>

namespace {
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
}

TestStatusNotifierWatcher::TestStatusNotifierWatcher(const QString& connectionName)
    : m_connectionName(connectionName),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                             QDBusConnection::ExportAllProperties);
}

TestStatusNotifierWatcher::~TestStatusNotifierWatcher()
{
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool TestStatusNotifierWatcher::start()
{
    return m_bus.registerService(watcherName);
}

void TestStatusNotifierWatcher::stop()
{
    m_bus.unregisterService(watcherName);
    // Only the list is emptied; m_registrations goes on counting across stop() and start().
    m_items.clear();
}

void TestStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // A real watcher answers to the name it was given, or to the caller's unique name.
    QString item = service;
    // A path alone does not say who owns it, so the caller's unique name goes in front; message()
    // has it only while a D-Bus call is being handled.
    if (service.startsWith(u'/'))
        item = message().service() + (m_atBeforePath ? QStringLiteral("@") : QString()) + service;
    ++m_registrations;
    // Like real watchers, one entry per item however often it registers.
    if (!m_items.contains(item)) {
        m_items.append(item);
        Q_EMIT StatusNotifierItemRegistered(item);
    }
    // Runs from the event loop after this call has returned, so the item is registered first and
    // dropped afterwards.
    if (m_dropsItems)
        QTimer::singleShot(0, this, [this, item] { forget(item, true); });
}

void TestStatusNotifierWatcher::forget(const QString& item, bool announce)
{
    m_items.removeAll(item);
    if (announce)
        Q_EMIT StatusNotifierItemUnregistered(item);
}
