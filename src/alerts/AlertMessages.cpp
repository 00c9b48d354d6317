/*
 * Builds the notification texts for alerts from figures, a server name or a time span. Each
 * function picks the Polish or English wording by the language passed in, with some titles coming
 * from L10n and numbers formatted by NumberFormat. Nothing is stored between calls.
 */
#include "AlertMessages.h"

#include "L10n.h"
#include "NumberFormat.h"

namespace AlertMessages {

Text memoryCritical(double ramPercent, double usedSwapGB, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    const QString figures = QStringLiteral("RAM ") + NumberFormat::integerPart(ramPercent) +
                            QStringLiteral("% \u2022 Swap ") + NumberFormat::fixed(usedSwapGB, 2) +
                            QStringLiteral(" GB. ");
    return {L10n::text(L10nKey::alertMemoryCritical, lang),
            figures + (pl ? QStringLiteral("Zamknij ciężkie aplikacje lub wyczyść cache.")
                          : QStringLiteral("Close heavy apps or flush the cache."))};
}

Text swapHeavy(double usedSwapGB, AppLanguage lang)
{
    const QString amount = NumberFormat::fixed(usedSwapGB, 2) + QStringLiteral(" GB");
    // The "over a minute" wording rests on the 60 s fire hold in AlertRules::defaultRule(), so the
    // two must change together.
    return {L10n::text(L10nKey::alertSwapHeavy, lang),
            amount + (lang == AppLanguage::pl
                          ? QStringLiteral(" swapu w użyciu od ponad minuty.")
                          : QStringLiteral(" of swap in use for over a minute."))};
}

Text diskLow(double freeGB, double totalGB, AppLanguage lang)
{
    const QString amount = NumberFormat::fixed(freeGB, 1) + QStringLiteral(" GB");
    // Free space as a share of the whole: 4 GB of 80 GB gives 5. A total of zero gives 0 instead
    // of a division by zero.
    const QString percent =
        QStringLiteral(" (") +
        NumberFormat::integerPart(totalGB > 0 ? freeGB / totalGB * 100.0 : 0.0) +
        QStringLiteral("%).");
    // The QString casts give both branches one type, which matters when Qt's string builder makes
    // + return operand-dependent types.
    QString body = lang == AppLanguage::pl
                       ? QString(QStringLiteral("Wolne ") + amount + QStringLiteral(" na /"))
                       : QString(amount + QStringLiteral(" free on /"));
    return {L10n::text(L10nKey::alertDiskLow, lang), body + percent};
}

Text serverDown(const QString& server, const QString& failure, AppLanguage lang)
{
    if (lang == AppLanguage::pl)
        return {server + QStringLiteral(" nie odpowiada"), failure};
    return {server + QStringLiteral(" is down"), failure};
}

Text serverBack(const QString& server, qint64 downMs, AppLanguage lang)
{
    if (lang == AppLanguage::pl)
        return {server + QStringLiteral(" znów działa po ") + duration(downMs), QString()};
    // The summary says everything, so the body stays empty.
    return {server + QStringLiteral(" is back after ") + duration(downMs), QString()};
}

// Each unit is cut before the next is derived: 11,100,000 ms is 11,100 s, then 185 min, then 3 h
// with 5 left, "3 h 5 min". Negative spans become "0 s", and 59,999 ms is still "59 s".
QString duration(qint64 ms)
{
    const qint64 seconds = ms > 0 ? ms / 1000 : 0;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    return QString::number(hours) + QStringLiteral(" h") +
           (rest ? QStringLiteral(" ") + QString::number(rest) + QStringLiteral(" min")
                 : QString());
}

} // namespace AlertMessages
