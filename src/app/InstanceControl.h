#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <optional>

class AppState;

// The running instance's own D-Bus interface, so a terminal or a keyboard shortcut can drive
// it: `KeepAwake("15m" | "30m" | "1h" | "2h" | "indefinite" | "off")`, `ShowPanel()` and the
// `Line` property.
class InstanceControl final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.larkwell.Zentrova.Control")
    Q_PROPERTY(QString Line READ line)

public:
    static inline const QString objectPath = QStringLiteral("/Zentrova");
    static inline const QString interfaceName = QStringLiteral("com.larkwell.Zentrova.Control");

    // Error replies: keep-awake did not start (the message says why); no panel to show.
    static inline const QString keepAwakeRefusedError =
        QStringLiteral("com.larkwell.Zentrova.Error.KeepAwakeRefused");
    static inline const QString noPanelError =
        QStringLiteral("com.larkwell.Zentrova.Error.NoPanel");

    explicit InstanceControl(AppState& state, QObject* parent = nullptr);

    // Whether this instance has a panel to show (not when it prints to a terminal).
    void setHasPanel(bool hasPanel) { m_hasPanel = hasPanel; }
    // Whether the panel is a window of its own (no host shows the item), which a second
    // start names.
    void setPanelWindowed(bool windowed) { m_panelWindowed = windowed; }

    bool exportOn(QDBusConnection bus);
    [[nodiscard]] QString line() const;

    // The client side, for `zentrova --keep-awake`: prints the outcome; the exit code (2 for
    // a choice that is no duration, checked first; 1 when no instance runs or it refused).
    static int sendKeepAwake(QDBusConnection bus, const QString& service, const QString& choice);
    // The client side of a second start: asks the running instance to show its panel; what to
    // print, or nothing when it has none or did not answer.
    static std::optional<QString> showPanelOf(QDBusConnection bus, const QString& service);

public Q_SLOTS:
    QString KeepAwake(const QString& choice);
    // Where the panel shows: "window" (a window of its own) or "popover".
    QString ShowPanel();

Q_SIGNALS:
    void panelRequested();

private:
    AppState& m_state;
    bool m_hasPanel = false;
    bool m_panelWindowed = false;
};
