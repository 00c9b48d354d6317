#include "AppState.h"

#include "CoffeeManager.h"

ReactorStatus AppState::reactorStatus() const
{
    return MenuBar::reactorStatus(MenuBar::verdictLevel(m_stats), m_language);
}

ReactorAdvice AppState::reactorAdvice() const
{
    return MenuBar::reactorAdvice(MenuBar::verdictLevel(m_stats), m_language);
}

QString AppState::menuBarText() const
{
    MenuBar::Inputs inputs;
    inputs.stats = m_stats;
    inputs.isCompact = m_isCompact;
    inputs.keepAwakeActive = m_coffee->isActive();
    // The server suffix is filled here once servers exist.
    return MenuBar::text(inputs);
}
