/*
 * Judges memory pressure from swap and RAM, and turns the verdict into an icon with color and
 * label, a title with advice, or the symbol inside the one-line bar text. The status and advice
 * functions take a level worked out beforehand, while the line derives it from its own stats, so
 * the thresholds stand in one place.
 */
#include "MenuBarText.h"

#include "L10n.h"
#include "NumberFormat.h"

namespace MenuBar {

VerdictLevel verdictLevel(const LocalStats& stats)
{
    // The swap test comes first; comparisons are strict (88.0 % is still elevated).
    if (stats.usedSwapGB > 1.5 || stats.ramPercent > 88.0)
        return VerdictLevel::critical;
    // Either figure is enough: 0.6 GB of swap with RAM at 40 % is elevated. Critical must be ruled
    // out first, because its values pass this test too.
    if (stats.usedSwapGB > 0.5 || stats.ramPercent > 75.0)
        return VerdictLevel::elevated;
    return VerdictLevel::optimal;
}

ReactorStatus reactorStatus(VerdictLevel level, AppLanguage lang)
{
    switch (level) {
    case VerdictLevel::critical:
        return {QStringLiteral("flame.fill"), QColor(0xFF, 0x3B, 0x30),
                L10n::text(L10nKey::criticalLoad, lang)};
    case VerdictLevel::elevated:
        return {QStringLiteral("bolt.fill"), QColor(0xFF, 0x95, 0x00),
                L10n::text(L10nKey::elevated, lang)};
    case VerdictLevel::optimal:
        // Leaving the switch here lets the return below serve as the fallback as well, so every
        // path returns a value.
        break;
    }
    return {QStringLiteral("checkmark.circle.fill"), QColor(0x34, 0xC7, 0x59),
            L10n::text(L10nKey::optimal, lang)};
}

ReactorAdvice reactorAdvice(VerdictLevel level, AppLanguage lang)
{
    switch (level) {
    case VerdictLevel::critical:
        return {L10n::text(L10nKey::reactorCriticalTitle, lang),
                L10n::text(L10nKey::reactorCriticalBody, lang)};
    case VerdictLevel::elevated:
        return {L10n::text(L10nKey::reactorElevatedTitle, lang),
                L10n::text(L10nKey::reactorElevatedBody, lang)};
    case VerdictLevel::optimal:
        break;
    }
    return {L10n::text(L10nKey::reactorOptimalTitle, lang),
            L10n::text(L10nKey::reactorOptimalBody, lang)};
}

QString text(const Inputs& in)
{
    QString line;
    // Only a starting capacity: a long server name makes the string grow.
    line.reserve(64);
    // The second code point asks for the emoji form of the cup instead of the plain text glyph.
    if (in.keepAwakeActive)
        line += QStringLiteral("\u2615\uFE0F ");

    switch (verdictLevel(in.stats)) {
    case VerdictLevel::critical:
        line += QStringLiteral("\U0001F525");
        break;
    case VerdictLevel::elevated:
        line += QStringLiteral("\u26A1");
        break;
    case VerdictLevel::optimal:
        line += QStringLiteral("\U0001F7E2");
        break;
    }
    line += u' ';

    // Both branches end with the swap symbol, because the swap figure is appended after them for
    // either layout. The compact one shows RAM as a percentage and leaves out the disk.
    if (in.isCompact) {
        line += NumberFormat::integerPart(in.stats.ramPercent);
        line += QStringLiteral("% | \U0001F504 ");
    } else {
        line += NumberFormat::fixed(in.stats.usedRamGB, 1);
        line += u'/';
        line += NumberFormat::integerPart(in.stats.totalRamGB);
        line += QStringLiteral("G | \U0001F4BE ");
        line += NumberFormat::integerPart(in.stats.freeDiskGB);
        line += QStringLiteral("G | \U0001F504 ");
    }
    line += NumberFormat::fixed(in.stats.usedSwapGB, 1);
    line += u'G';

    // Without a watched server the line ends at the swap figure, with no trailing separator.
    if (in.server) {
        line += QStringLiteral(" | ");
        line += in.server->online ? QStringLiteral("\U0001F7E2") : QStringLiteral("\U0001F534");
        line += u' ';
        line += in.server->name;
    }
    return line;
}

} // namespace MenuBar
