#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>

class AppState;

// The running instance's own D-Bus interface, so a terminal or a keyboard shortcut can drive
// it: `KeepAwake("15m" | "30m" | "1h" | "2h" | "indefinite" | "off")` and the `Line` property.
class InstanceControl final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.larkwell.Zentrova.Control")
    Q_PROPERTY(QString Line READ line)

public:
    static inline const QString objectPath = QStringLiteral("/Zentrova");
    static inline const QString interfaceName = QStringLiteral("com.larkwell.Zentrova.Control");

    explicit InstanceControl(AppState& state, QObject* parent = nullptr);

    bool exportOn(QDBusConnection bus);
    [[nodiscard]] QString line() const;

    // The client side, for `zentrova --keep-awake`: prints the outcome; the exit code.
    static int sendKeepAwake(QDBusConnection bus, const QString& service, const QString& choice);

public Q_SLOTS:
    QString KeepAwake(const QString& choice);

private:
    AppState& m_state;
};
