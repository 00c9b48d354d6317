#include "AppState.h"

#include "CoffeeManager.h"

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
