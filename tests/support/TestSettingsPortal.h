#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

// The settings part of a desktop portal for tests: owns org.freedesktop.portal.Desktop on its
// own connection to the (private) session bus and answers the appearance's colour scheme
// (0 no preference, 1 dark, 2 light), announcing changes as a real portal does.
class TestSettingsPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit TestSettingsPortal(const QString& connectionName, uint colorScheme);
    ~TestSettingsPortal() override;

    // Takes the portal's name; false when that failed.
    bool start();
    // A new scheme, with the SettingChanged signal a real portal sends.
    void setColorScheme(uint colorScheme);

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    uint m_colorScheme;
};
