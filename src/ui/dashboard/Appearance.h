#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

// Light or dark, as the desktop prefers. The freedesktop settings portal's
// org.freedesktop.appearance color-scheme decides where it states a preference (and is
// followed when it changes); otherwise the lightness of the platform's window colour does.
class Appearance final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface =
        QStringLiteral("org.freedesktop.portal.Settings");

    explicit Appearance(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] bool dark() const { return m_dark; }

    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything else (0 is
    // "no preference") states nothing.
    [[nodiscard]] static std::optional<bool> darkFromColorScheme(const QVariant& value);

Q_SIGNALS:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPortal();
    void update();

    QDBusConnection m_bus;
    std::optional<bool> m_portalPrefersDark;
    bool m_dark = true;
};
