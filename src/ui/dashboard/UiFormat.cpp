/*
 * Turns raw figures, severities and duration codes into the texts and sizes the views show. The
 * functions here are static and keep no state: number forms come from NumberFormat, durations from
 * CoffeeDurations. The codes that durations() hands out are the ones durationTitle() and
 * durationBadge() take back.
 */
#include "UiFormat.h"

#include "NumberFormat.h"

#include <algorithm>
#include <cmath>

QString UiFormat::integerPart(double value)
{
    return NumberFormat::integerPart(value);
}

QString UiFormat::fixed(double value, int decimals)
{
    return NumberFormat::fixed(value, decimals);
}

// With width 200, 72 percent gives 144, and 130 percent is cut from 260 to 200. The upper bound is
// lifted to 0 for a negative width because std::clamp needs its low bound not to exceed the high
// one.
double UiFormat::barWidth(double width, double percent)
{
    if (!std::isfinite(percent) || !std::isfinite(width))
        return 0;
    return std::clamp(width * percent / 100.0, 0.0, std::max(width, 0.0));
}

QString UiFormat::verdictFigures(double ramPercent, double swapGB)
{
    return QStringLiteral("RAM: ") + integerPart(ramPercent) + QStringLiteral("%  \u2022  Swap: ") +
           fixed(swapGB, 2) + QStringLiteral(" GB");
}

QString UiFormat::hogTooltip(int severity, const QString& formattedMem, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    switch (severity) {
    case 2:
        return pl ? QStringLiteral("Pożera dużo RAM (") + formattedMem +
                        QStringLiteral(") — lepiej zamknąć (TERM/KILL), jeśli nie jest używany")
                  : QStringLiteral("Heavy RAM usage (") + formattedMem +
                        QStringLiteral(") — close (TERM/KILL) if not needed");
    case 1:
        return pl ? QStringLiteral("Podwyższone zużycie RAM (") + formattedMem +
                        QStringLiteral(") — warto zamknąć przy braku pamięci")
                  : QStringLiteral("Elevated RAM usage (") + formattedMem +
                        QStringLiteral(") — consider closing if memory is tight");
    // Severities other than 1 and 2 read as normal.
    default:
        return (pl ? QStringLiteral("Normalne zużycie RAM (")
                   : QStringLiteral("Normal RAM usage (")) +
               formattedMem + u')';
    }
}

QString UiFormat::versionLabel()
{
    // The pieces are joined at compile time, so ZENTROVA_VERSION has to be a string literal.
    // QT_VERSION_STR is the Qt built against, not the one loaded.
    return QStringLiteral("v" ZENTROVA_VERSION " \u00B7 linux-qt" QT_VERSION_STR);
}

QStringList UiFormat::durations()
{
    QStringList raws;
    for (CoffeeDuration duration : CoffeeDurations::allCases)
        raws.append(CoffeeDurations::rawValue(duration));
    return raws;
}

QString UiFormat::durationTitle(const QString& raw, AppLanguage lang)
{
    // An unknown code yields no duration and so an empty title.
    const auto duration = CoffeeDurations::fromRawValue(raw);
    return duration ? CoffeeDurations::title(*duration, lang) : QString();
}

QString UiFormat::durationBadge(const QString& raw)
{
    const auto duration = CoffeeDurations::fromRawValue(raw);
    return duration ? CoffeeDurations::shortBadge(*duration) : QString();
}
