/*
 * Words a memory-stall percentage for two places, each with its own threshold. A missing,
 * non-finite or too small reading gives an empty string, which tells the caller there is no line
 * to show.
 */
#include "MemoryStallText.h"

#include "NumberFormat.h"

#include <cmath>

namespace MemoryStallText {

QString cardLine(std::optional<double> someAvg10, AppLanguage lang)
{
    // The presence test must come first, as the others dereference the value. Exactly 0.5 still
    // gives nothing.
    if (!someAvg10 || !std::isfinite(*someAvg10) || *someAvg10 <= cardAbovePercent)
        return {};
    const QString percent = NumberFormat::fixed(*someAvg10, 1);
    return lang == AppLanguage::pl ? QStringLiteral("Przestoje: %1 % z ostatnich 10 s").arg(percent)
                                   : QStringLiteral("Stalls: %1 % of the last 10 s").arg(percent);
}

QString adviceLine(std::optional<double> someAvg10, AppLanguage lang)
{
    // A reading of 3.2 has a card line but no advice; 5.1 has both.
    if (!someAvg10 || !std::isfinite(*someAvg10) || *someAvg10 <= adviceAbovePercent)
        return {};
    const QString percent = NumberFormat::fixed(*someAvg10, 1);
    return lang == AppLanguage::pl
               ? QStringLiteral("• Programy czekały na pamięć przez %1\u00a0% ostatnich 10\u00a0s: "
                                "stąd spowolnienie.")
                     .arg(percent)
               : QStringLiteral(
                     "• Programs waited for memory %1\u00a0% of the last 10\u00a0s: that is "
                     "the sluggishness you feel.")
                     .arg(percent);
}

} // namespace MemoryStallText
