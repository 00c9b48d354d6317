/*
 * Keeps the texts and length of each keep-awake choice in one table, which the lookups index by
 * the enum's numeric value and fromRawValue() searches by text. The CoffeeText functions do not
 * use the table: they format a number of seconds, where no value means a run without an end.
 */
#include "CoffeeDuration.h"

namespace CoffeeDurations {
namespace {

// The pointers refer to string literals, so a row owns nothing; the functions below make a QString
// from them at each call.
struct Row {
    const char16_t* raw;
    int seconds; // 0: no end
    const char16_t* badge;
    const char16_t* english;
    const char16_t* polish;
};

// In the order of CoffeeDuration.
constexpr Row rows[] = {
    {u"indefinite", 0, u"∞", u"Indefinite (Until toggled off)", u"Bez limitu (Do wyłączenia)"},
    {u"15m", 900, u"15m", u"15 Minutes (Espresso)", u"15 Minut (Espresso)"},
    {u"30m", 1800, u"30m", u"30 Minutes", u"30 Minut"},
    {u"1h", 3600, u"1h", u"1 Hour", u"1 Godzina"},
    {u"2h", 7200, u"2h", u"2 Hours", u"2 Godziny"},
};
// Catches a missing or extra row but not two swapped ones, which would give a choice another's
// length and texts.
static_assert(std::size(rows) == allCases.size());

const Row& row(CoffeeDuration duration)
{
    // There is no range check: the value must be one of the enumerators.
    return rows[static_cast<int>(duration)];
}

} // namespace

QString rawValue(CoffeeDuration duration)
{
    return QString::fromUtf16(row(duration).raw);
}

std::optional<int> seconds(CoffeeDuration duration)
{
    const int s = row(duration).seconds;
    // The table's 0 becomes an empty optional here, so callers never see it as a countdown that
    // has already run out.
    return s > 0 ? std::optional(s) : std::nullopt;
}

QString shortBadge(CoffeeDuration duration)
{
    return QString::fromUtf16(row(duration).badge);
}

QString title(CoffeeDuration duration, AppLanguage lang)
{
    return QString::fromUtf16(lang == AppLanguage::pl ? row(duration).polish
                                                      : row(duration).english);
}

std::optional<CoffeeDuration> fromRawValue(QStringView raw)
{
    for (CoffeeDuration duration : allCases) {
        // The comparison is exact and case-sensitive: "1h" is found, "1H" and "60m" are not.
        if (raw == QStringView(row(duration).raw))
            return duration;
    }
    return std::nullopt;
}

} // namespace CoffeeDurations

namespace CoffeeText {
namespace {

QString minutesAndSeconds(int s)
{
    // Two digits are a minimum for the minutes, not a limit: 125 gives 02:05 and 7200 gives
    // 120:00.
    return QString::number(s / 60).rightJustified(2, u'0') + u':' +
           QString::number(s % 60).rightJustified(2, u'0');
}

} // namespace

QString remaining(std::optional<int> seconds, AppLanguage lang)
{
    if (!seconds)
        return lang == AppLanguage::pl ? QStringLiteral("Czuwa (Bez limitu)")
                                       : QStringLiteral("Awake (Infinite)");
    const int s = *seconds;
    if (s < 3600)
        return minutesAndSeconds(s);
    // Leftover seconds are cut off, not rounded: 3600 gives "1h 00m" and 7199 gives "1h 59m".
    return QString::number(s / 3600) + QStringLiteral("h ") +
           QString::number((s / 60) % 60).rightJustified(2, u'0') + u'm';
}

QString subtitle(bool active, std::optional<int> seconds, int threshold, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    if (!active)
        return pl ? QStringLiteral("Uśpienie ekranu aktywne")
                  : QStringLiteral("Display sleep enabled (normal)");
    const QString guard = (pl ? QStringLiteral(" (Ochrona: ") : QStringLiteral(" (Guard: ")) +
                          QString::number(threshold) + QStringLiteral("%)");
    if (!seconds)
        return (pl ? QStringLiteral("Ekran i system nie zasną (∞)")
                   : QStringLiteral("Display & system awake (∞)")) +
               guard;
    // Minutes are not folded into hours here: two hours show as 120:00.
    return (pl ? QStringLiteral("Ekran nie zaśnie przez ") : QStringLiteral("Display awake for ")) +
           minutesAndSeconds(*seconds) + guard;
}

} // namespace CoffeeText
