/*
 * Derives the verdict, advice and menu bar line from the latest local stats and the active
 * server's state. Nothing is cached, so each call reflects the members as they stand.
 */
#include "AppState.h"

#include "CoffeeManager.h"
#include "MemoryStallText.h"
#include "RemoteText.h"

ReactorStatus AppState::reactorStatus() const
{
    return MenuBar::reactorStatus(MenuBar::verdictLevel(m_stats), m_language);
}

ReactorAdvice AppState::reactorAdvice() const
{
    // One level serves both the advice and the check below, so they cannot disagree.
    const VerdictLevel level = MenuBar::verdictLevel(m_stats);
    ReactorAdvice advice = MenuBar::reactorAdvice(level, m_language);
    // Long stalls are what the user feels; they are named where the advice asks for action.
    if (level != VerdictLevel::optimal) {
        const QString stalls = MemoryStallText::adviceLine(m_stats.psiSomeAvg10, m_language);
        if (!stalls.isEmpty())
            advice.body += u'\n' + stalls;
    }
    return advice;
}

QString AppState::memoryStallText() const
{
    return MemoryStallText::cardLine(m_stats.psiSomeAvg10, m_language);
}

QString AppState::menuBarText() const
{
    MenuBar::Inputs inputs;
    inputs.stats = m_stats;
    inputs.isCompact = m_isCompact;
    inputs.keepAwakeActive = m_coffee->isActive();
    // Without an active server the badge stays unset; with one that has no fetched stats yet, it
    // shows as offline.
    if (const std::optional<VpsServerConfig> server = activeServer())
        inputs.server =
            MenuBar::ServerBadge{RemoteText::plain(server->name), m_vps && m_vps->isOnline()};
    return MenuBar::text(inputs);
}

bool AppState::activeServerOnline() const
{
    return m_vps && m_vps->isOnline();
}
