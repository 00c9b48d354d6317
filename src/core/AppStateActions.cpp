#include "AppState.h"

#include "CoffeeManager.h"
#include "ReliefMessages.h"
#include "SystemTelemetry.h"
#include "linux/LoginItem.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

using namespace std::chrono_literals;

void AppState::showStatus(const QString& message, std::chrono::milliseconds clearAfter)
{
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
    // The clear is unconditional: a later message may be cleared by an earlier action's timer.
    QTimer::singleShot(clearAfter, this, [this] {
        m_statusMessage.clear();
        Q_EMIT statusMessageChanged();
    });
}

QString AppState::coffeeOutcomeMessage() const
{
    if (m_coffee->isActive())
        return m_language == AppLanguage::pl
                   ? QStringLiteral("Tryb Kawki Aktywny (Ekran nie zaśnie)")
                   : QStringLiteral("Coffee Mode Active (Display Awake)");
    if (!m_coffee->guardAlertMessage().isEmpty())
        return m_coffee->guardAlertMessage();
    return m_language == AppLanguage::pl ? QStringLiteral("Tryb Kawki Wyłączony")
                                         : QStringLiteral("Coffee Mode Disabled");
}

void AppState::toggleCoffee(CoffeeDuration duration)
{
    if (m_coffee->isActive())
        m_coffee->stop();
    else
        (void)m_coffee->start(duration);
    showStatus(coffeeOutcomeMessage(), 3s);
}

QString AppState::setKeepAwake(std::optional<CoffeeDuration> duration)
{
    if (duration)
        (void)m_coffee->start(*duration);
    else
        m_coffee->stop();
    const QString message = coffeeOutcomeMessage();
    showStatus(message, 3s);
    return message;
}

void AppState::killHog(qint32 pid, const QString& name, bool force)
{
    const bool delivered = SystemTelemetry::shared().killProcess(pid, force);
    showStatus(ReliefMessages::killed(delivered, pid, name, m_language), 3s);
    refreshLocal();
}

void AppState::purgeMemory()
{
    (void)purgeMemoryTask();
}

QCoro::Task<> AppState::purgeMemoryTask()
{
    QPointer<AppState> self(this);
    co_await QCoro::sleepFor(0ms); // the call returns at once; the work follows on this thread
    if (!self)
        co_return;
    const double freed =
        SystemTelemetry::shared().purgeInactiveMemory(m_environment.systemRoot.constData());
    showStatus(ReliefMessages::purged(freed, m_language), 3500ms);
    refreshLocal();
}

void AppState::unloadAIModels()
{
    (void)unloadAIModelsTask();
}

QCoro::Task<> AppState::unloadAIModelsTask()
{
    QPointer<AppState> self(this);
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    const int models = co_await SystemTelemetry::shared().unloadOllamaModels(
        *m_network, m_environment.modelServerUrl);
    if (!self)
        co_return;
    const SystemTelemetry& telemetry = SystemTelemetry::shared();
    const QStringList runners =
        telemetry.killHangingMetalRunners(m_environment.systemRoot.constData());
    const double freed = telemetry.purgeInactiveMemory(m_environment.systemRoot.constData());
    showStatus(ReliefMessages::aiRelief(models, runners, freed, m_language), 3500ms);
    refreshLocal();
}

void AppState::toggleLaunchAtLogin()
{
    const bool enable = !LoginItem::isEnabled();
    const std::optional<QString> error =
        LoginItem::setEnabled(enable, QCoreApplication::applicationFilePath());
    if (!error && m_launchAtLogin != enable) {
        m_launchAtLogin = enable;
        Q_EMIT launchAtLoginChanged();
    }
    showStatus(ReliefMessages::launchAtLogin(enable, error ? &*error : nullptr, m_language), 3s);
}
