#include "AppState.h"

#include "CoffeeManager.h"
#include "ReliefMessages.h"
#include "ReliefWorker.h"
#include "SystemTelemetry.h"
#include "linux/LoginItem.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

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
    // The row's pid may have been handed on since the scan: the signal only goes to the
    // process that was listed, known by its start time.
    const auto row = std::find_if(m_hogs.cbegin(), m_hogs.cend(),
                                  [pid](const ProcessHog& hog) { return hog.id == pid; });
    const quint64 startTime = row != m_hogs.cend() ? row->startTime : 0;
    // Ending the shell, the session manager or the sound server takes every window or every
    // program's sound with it: that waits for a second, explicit yes.
    const SessionRole role =
        row != m_hogs.cend() ? row->sessionRole() : ProcessClassifier::sessionRole(name);
    if (role != SessionRole::none) {
        setKillConfirmation({pid, name, force,
                             ReliefMessages::endingAsk(role, name, force, m_language), startTime});
        return;
    }
    setKillConfirmation({});
    sendKill(pid, name, force, startTime);
}

void AppState::confirmKill()
{
    const KillConfirmation asked = m_killConfirmation;
    if (!asked.pending())
        return;
    setKillConfirmation({});
    sendKill(asked.pid, asked.name, asked.force, asked.startTime);
}

void AppState::cancelKill()
{
    setKillConfirmation({});
}

void AppState::setKillConfirmation(KillConfirmation confirmation)
{
    if (confirmation == m_killConfirmation)
        return;
    m_killConfirmation = std::move(confirmation);
    Q_EMIT killConfirmationChanged();
}

void AppState::sendKill(qint32 pid, const QString& name, bool force, quint64 startTime)
{
    const KillOutcome outcome = SystemTelemetry::shared().killProcess(pid, force, startTime);
    showStatus(
        outcome == KillOutcome::alreadyEnded
            ? ReliefMessages::alreadyEnded(pid, name, m_language)
            : ReliefMessages::killed(outcome == KillOutcome::delivered, pid, name, m_language),
        3s);
    refreshLocal();
}

void AppState::purgeMemory()
{
    ++m_flushRuns;
    Q_EMIT reliefRunningChanged();
    (void)purgeMemoryTask();
}

QCoro::Task<> AppState::purgeMemoryTask()
{
    QPointer<AppState> self(this);
    // The flush and the pressure step take seconds: a worker does them while this thread
    // keeps the top-bar line and the panel going; quitting does not wait for it.
    // (Built apart from the co_await: g++ 12 destroys temporaries of a co_await expression
    // twice, and the lambda's copy of the root would be released one time too many.)
    QFuture<double> work =
        ReliefWorker::run([root = m_environment.systemRoot](const std::atomic<bool>& stop) {
            return SystemTelemetry::shared().purgeInactiveMemory(root.constData(), &stop);
        });
    const double freed = co_await work;
    if (!self)
        co_return;
    --m_flushRuns;
    Q_EMIT reliefRunningChanged();
    showStatus(ReliefMessages::purged(freed, m_language), 3500ms);
    refreshLocal();
}

void AppState::unloadAIModels()
{
    ++m_unloadRuns;
    Q_EMIT reliefRunningChanged();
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
    QFuture<std::pair<QStringList, double>> work =
        ReliefWorker::run([root = m_environment.systemRoot](const std::atomic<bool>& stop) {
            const SystemTelemetry& telemetry = SystemTelemetry::shared();
            QStringList killed = telemetry.killHangingMetalRunners(root.constData(), &stop);
            return std::pair(std::move(killed),
                             telemetry.purgeInactiveMemory(root.constData(), &stop));
        });
    const auto [runners, freed] = co_await work;
    if (!self)
        co_return;
    --m_unloadRuns;
    Q_EMIT reliefRunningChanged();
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
