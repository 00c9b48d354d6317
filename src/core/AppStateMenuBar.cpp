#include "AppState.h"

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
    // The keep-awake prefix and the server suffix are filled here once those features exist.
    return MenuBar::text(inputs);
}
