#pragma once

#include "CoffeeDuration.h"
#include "PowerTelemetry.h"
#include "linux/SleepInhibitor.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <chrono>
#include <optional>

// Keep-awake ("Coffee Mode"): holds a display-sleep inhibition for a chosen time or until
// turned off, counts down once a second and lets the battery guard end it on low battery.
class CoffeeManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(CoffeeDuration currentDuration READ currentDuration NOTIFY currentDurationChanged)
    // The same as its raw value ("30m"), for views.
    Q_PROPERTY(QString currentDurationName READ currentDurationName NOTIFY currentDurationChanged)
    // null while idle or in an indefinite run
    Q_PROPERTY(QVariant remainingSeconds READ remainingSecondsValue NOTIFY remainingSecondsChanged)
    Q_PROPERTY(int batterySafetyThreshold READ batterySafetyThreshold WRITE
                   setBatterySafetyThreshold NOTIFY batterySafetyThresholdChanged)
    Q_PROPERTY(PowerTelemetry currentPower READ currentPower NOTIFY currentPowerChanged)
    Q_PROPERTY(QString guardAlertMessage READ guardAlertMessage NOTIFY guardAlertMessageChanged)
    // The last start found no inhibitor to hold the display awake.
    Q_PROPERTY(bool inhibitorMissing READ inhibitorMissing NOTIFY inhibitorMissingChanged)

public:
    static inline const QString assertionName = QStringLiteral("Zentrova: Coffee Mode Active");

    // Where the manager finds the system: the session bus and the power-supply tree.
    struct Environment {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString powerSupplyRoot = QStringLiteral("/sys/class/power_supply");
        std::chrono::milliseconds tickInterval{1000};
        // How long a start waits for the inhibitor's answer; a desktop answers in milliseconds.
        std::chrono::milliseconds inhibitorReplyTimeout{2000};
        // Where logind is asked last; none: the system bus.
        std::optional<QDBusConnection> systemBus = std::nullopt;
    };

    static CoffeeManager& shared();

    explicit CoffeeManager(Environment environment, QObject* parent = nullptr);
    ~CoffeeManager() override;

    [[nodiscard]] bool isActive() const { return m_isActive; }
    [[nodiscard]] CoffeeDuration currentDuration() const { return m_currentDuration; }
    [[nodiscard]] QString currentDurationName() const
    {
        return CoffeeDurations::rawValue(m_currentDuration);
    }
    [[nodiscard]] std::optional<int> remainingSeconds() const { return m_remainingSeconds; }
    [[nodiscard]] QVariant remainingSecondsValue() const;
    [[nodiscard]] int batterySafetyThreshold() const { return m_batterySafetyThreshold; }
    void setBatterySafetyThreshold(int percent);
    [[nodiscard]] const PowerTelemetry& currentPower() const { return m_currentPower; }
    // Empty when the last start was not refused by the battery guard.
    [[nodiscard]] const QString& guardAlertMessage() const { return m_guardAlertMessage; }
    [[nodiscard]] bool inhibitorMissing() const { return m_inhibitorMissing; }
    [[nodiscard]] quint32 assertionID() const { return m_assertionID; }
    [[nodiscard]] SleepInhibitor::Service inhibitorService() const { return m_inhibitor.heldBy(); }

    Q_INVOKABLE void toggle(CoffeeDuration duration);
    Q_INVOKABLE bool start(CoffeeDuration duration);
    Q_INVOKABLE void stop(const QString& reason = QString());
    // start() by a duration's raw value; false for an unknown one.
    Q_INVOKABLE bool startNamed(const QString& rawDuration);

    [[nodiscard]] Q_INVOKABLE QString formattedRemaining(AppLanguage lang) const;
    [[nodiscard]] Q_INVOKABLE QString statusSubtitle(AppLanguage lang) const;
    // Why the last start was refused, as one sentence ("Keep-awake did not start: …"); empty
    // when it was not.
    [[nodiscard]] Q_INVOKABLE QString refusalMessage(AppLanguage lang) const;

Q_SIGNALS:
    void isActiveChanged();
    void currentDurationChanged();
    void remainingSecondsChanged();
    void batterySafetyThresholdChanged();
    void currentPowerChanged();
    void guardAlertMessageChanged();
    void inhibitorMissingChanged();

private:
    void startTimer();
    void tick();
    void readPower();
    void releaseAssertion();
    void setActive(bool active);
    void setRemainingSeconds(std::optional<int> seconds);
    void setGuardAlertMessage(const QString& message);
    void setInhibitorMissing(bool missing);
    void sendBatteryGuardNotification(int batteryLevel);

    Environment m_environment;
    SleepInhibitor m_inhibitor;
    bool m_isActive = false;
    CoffeeDuration m_currentDuration = CoffeeDuration::indefinite;
    std::optional<int> m_remainingSeconds;
    int m_batterySafetyThreshold = 30;
    PowerTelemetry m_currentPower;
    QString m_guardAlertMessage;
    bool m_inhibitorMissing = false;
    quint32 m_assertionID = 0;
    // The countdown and the counter that belongs to it; the timer is ours, so it never
    // outlives the manager.
    QTimer m_countdownTimer;
    std::optional<int> m_counter;
};
