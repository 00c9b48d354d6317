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
    if (const std::optional<VpsServerConfig> server = activeServer())
        inputs.server = MenuBar::ServerBadge{server->name, m_vps && m_vps->isOnline()};
    return MenuBar::text(inputs);
}

bool AppState::activeServerOnline() const
{
    return m_vps && m_vps->isOnline();
}
