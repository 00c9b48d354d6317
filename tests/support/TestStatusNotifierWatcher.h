#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

// A status-notifier watcher for tests: owns org.kde.StatusNotifierWatcher on its own
// connection to the (private) session bus and records every registration it receives.
class TestStatusNotifierWatcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit TestStatusNotifierWatcher(const QString& connectionName);
    ~TestStatusNotifierWatcher() override;

    // Takes the watcher's name on the bus (again); false when that failed.
    bool start();
    // Gives the name up, as a watcher that exits would.
    void stop();

    [[nodiscard]] QDBusConnection connection() const { return m_bus; }
    [[nodiscard]] QStringList registeredItems() const { return m_items; }
    [[nodiscard]] int registrationCount() const { return m_registrations; }
    [[nodiscard]] bool isHostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }

    // An item registered by its object path is named by the caller's unique name and the path:
    // ":1.5/StatusNotifierItem" as KDE's watcher does, or ":1.5@/StatusNotifierItem" as GNOME's.
    void setAtBeforePath(bool at) { m_atBeforePath = at; }
    // Drops every item right after registering it, announcing the drop, like a host that
    // loses an item while setting it up.
    void setDropsItems(bool drops) { m_dropsItems = drops; }
    // Takes an item off the list; `announce` emits StatusNotifierItemUnregistered for it.
    void forget(const QString& item, bool announce);
    // Tells items a new host is there.
    void announceHost() { Q_EMIT StatusNotifierHostRegistered(); }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    QStringList m_items;
    int m_registrations = 0;
    bool m_atBeforePath = false;
    bool m_dropsItems = false;
};
