/*
 * Ties a display-sleep inhibition to a once-a-tick timer and the battery guard. start() gives up
 * any inhibition it holds, checks the power state, asks for a new inhibition and only then shows
 * the mode as active. tick() checks the power again before it counts down, and ends the run
 * through stop(). An m_assertionID of 0 means that nothing is held.
 */
#include "CoffeeManager.h"

#include "L10n.h"
#include "linux/DesktopNotifier.h"
#include "linux/PowerSupplyReader.h"

#include <QCoreApplication>

// The first call must come after the application object is created, or the manager gets no parent;
// the pointer must not be used once that object is gone.
CoffeeManager& CoffeeManager::shared()
{
    // Owned by the application object, so it releases its inhibition while the bus is still up.
    static CoffeeManager* instance = new CoffeeManager(Environment{}, QCoreApplication::instance());
    return *instance;
}

// The initializers read m_environment, not the parameter, which has been moved from. This works
// because m_environment is declared before the members built from it.
CoffeeManager::CoffeeManager(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_inhibitor(m_environment.bus, m_environment.systemBus, m_environment.inhibitorReplyTimeout),
      m_currentPower(getSystemPowerTelemetry(m_environment.powerSupplyRoot))
{
    // The countdown counts ticks and never looks at a clock, so the coarse timer's tolerance of up
    // to 5% would add up over a long run.
    m_countdownTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_countdownTimer, &QTimer::timeout, this, &CoffeeManager::tick);
}

CoffeeManager::~CoffeeManager()
{
    releaseAssertion();
}

QVariant CoffeeManager::remainingSecondsValue() const
{
    return m_remainingSeconds ? QVariant(*m_remainingSeconds) : QVariant();
}

void CoffeeManager::setBatterySafetyThreshold(int percent)
{
    if (m_batterySafetyThreshold == percent)
        return;
    // Only stored here: a running session meets the new threshold at its next tick.
    m_batterySafetyThreshold = percent;
    Q_EMIT batterySafetyThresholdChanged();
}

// While a run is active the duration is ignored: the call only stops it.
void CoffeeManager::toggle(CoffeeDuration duration)
{
    if (m_isActive)
        stop();
    else
        (void)start(duration);
}

bool CoffeeManager::start(CoffeeDuration duration)
{
    // Given up before any check, so a restart never holds two inhibitions, and a refused restart
    // also ends the earlier run.
    releaseAssertion();
    readPower();
    if (BatteryGuard::trips(m_currentPower, m_batterySafetyThreshold)) {
        setGuardAlertMessage(BatteryGuard::alertMessage(*m_currentPower.batteryPercentage,
                                                        m_batterySafetyThreshold));
        // The inhibitor was not asked this time, so an earlier answer about it must not linger.
        setInhibitorMissing(false);
        setActive(false);
        setRemainingSeconds(std::nullopt); // an earlier run's countdown must not show while off
        return false;
    }
    setGuardAlertMessage(QString());

    const std::optional<quint32> cookie = m_inhibitor.inhibit(assertionName);
    setInhibitorMissing(!cookie);
    if (!cookie) {
        m_assertionID = 0;
        setActive(false);
        setRemainingSeconds(std::nullopt);
        return false;
    }
    m_assertionID = *cookie;
    // Stored only once the inhibition is held, so a refused start leaves the previous choice in
    // place.
    if (m_currentDuration != duration) {
        m_currentDuration = duration;
        Q_EMIT currentDurationChanged();
    }
    // Set before the mode turns active, so handlers of isActiveChanged find the new countdown;
    // startTimer() copies it too and has to come last.
    setRemainingSeconds(CoffeeDurations::seconds(duration));
    setActive(true);
    startTimer();
    return true;
}

bool CoffeeManager::startNamed(const QString& rawDuration)
{
    const auto duration = CoffeeDurations::fromRawValue(rawDuration);
    return duration && start(*duration);
}

void CoffeeManager::stop(const QString& reason)
{
    Q_UNUSED(reason); // accepted for callers that have one; it changes nothing
    m_countdownTimer.stop();
    releaseAssertion();
    // When already idle, this and the next call find nothing to change and emit no signal.
    setActive(false);
    setRemainingSeconds(std::nullopt);
}

void CoffeeManager::startTimer()
{
    // Empty for an indefinite run; the timer starts all the same, because its ticks also drive the
    // battery guard.
    m_counter = m_remainingSeconds;
    m_countdownTimer.start(m_environment.tickInterval);
}

void CoffeeManager::tick()
{
    // A refused restart turns the mode off without stopping the timer, so ticks can still arrive
    // while idle.
    if (!m_isActive)
        return;
    readPower();
    if (BatteryGuard::trips(m_currentPower, m_batterySafetyThreshold)) {
        // Copied before stop(), whose signals may run handlers that start again and refresh
        // m_currentPower.
        const int level = *m_currentPower.batteryPercentage;
        stop();
        sendBatteryGuardNotification(level);
        return;
    }
    // An indefinite run ends its tick here, after the guard has had its look.
    if (!m_counter)
        return;
    *m_counter -= 1;
    // A 15-minute run shows 899 after the first tick and stops at the 900th; 0 is never published,
    // the value goes from 1 straight to none.
    if (*m_counter > 0)
        setRemainingSeconds(m_counter);
    else
        stop();
}

void CoffeeManager::readPower()
{
    const PowerTelemetry power = getSystemPowerTelemetry(m_environment.powerSupplyRoot);
    if (power == m_currentPower)
        return;
    m_currentPower = power;
    Q_EMIT currentPowerChanged();
}

void CoffeeManager::releaseAssertion()
{
    // Makes a repeated release do nothing, as when the destructor runs after stop().
    if (m_assertionID == 0)
        return;
    m_inhibitor.release(m_assertionID);
    m_assertionID = 0;
}

// Like the setters below, stores the value before signalling, so a handler reads the new state,
// and stays silent when nothing changed.
void CoffeeManager::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
}

void CoffeeManager::setRemainingSeconds(std::optional<int> seconds)
{
    if (m_remainingSeconds == seconds)
        return;
    m_remainingSeconds = seconds;
    Q_EMIT remainingSecondsChanged();
}

void CoffeeManager::setGuardAlertMessage(const QString& message)
{
    if (m_guardAlertMessage == message)
        return;
    m_guardAlertMessage = message;
    Q_EMIT guardAlertMessageChanged();
}

void CoffeeManager::setInhibitorMissing(bool missing)
{
    if (m_inhibitorMissing == missing)
        return;
    m_inhibitorMissing = missing;
    Q_EMIT inhibitorMissingChanged();
}

void CoffeeManager::sendBatteryGuardNotification(int batteryLevel)
{
    DesktopNotifier::notify(m_environment.bus, BatteryGuard::notificationTitle,
                            BatteryGuard::notificationBody(batteryLevel));
}

QString CoffeeManager::formattedRemaining(AppLanguage lang) const
{
    return CoffeeText::remaining(m_remainingSeconds, lang);
}

QString CoffeeManager::statusSubtitle(AppLanguage lang) const
{
    return CoffeeText::subtitle(m_isActive, m_remainingSeconds, m_batterySafetyThreshold, lang);
}

QString CoffeeManager::refusalMessage(AppLanguage lang) const
{
    QString why = m_guardAlertMessage;
    // The guard's message comes first; the missing inhibitor is named only without one.
    if (why.isEmpty() && m_inhibitorMissing)
        why = L10n::text(L10nKey::coffeeNoInhibitor, lang);
    if (why.isEmpty())
        return {};
    // Avoids a doubled mark: a reason that already ends in "." or "!" gets no full stop.
    const bool ended = why.endsWith(u'.') || why.endsWith(u'!');
    return L10n::text(L10nKey::coffeeRefused, lang) + QStringLiteral(": ") + why +
           (ended ? QString() : QStringLiteral("."));
}
