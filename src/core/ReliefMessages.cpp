/*
 * Builds the sentences that tell the user how a relief action went, or that ask before a signal is
 * sent, in Polish or English. The functions get the outcome as plain values and return finished
 * text; they send no signal and measure nothing themselves. The two that report freed memory share
 * the amount formatting and the same 30 MB cut-off.
 */
#include "ReliefMessages.h"

#include "NumberFormat.h"

namespace ReliefMessages {
namespace {

// "%.1f GB" of freed ÷ 1024 from 1024 MB on, else "%.0f MB"; a point in every locale.
QString amount(double freedMB)
{
    // The unit is chosen before rounding: 1536 MB reads "1.5 GB", while 1023.6 MB reads "1024 MB".
    const bool gigabytes = freedMB >= 1024.0;
    const QString number =
        gigabytes ? NumberFormat::fixed(freedMB / 1024.0, 1) : NumberFormat::fixed(freedMB, 0);
    return number + (gigabytes ? QStringLiteral(" GB") : QStringLiteral(" MB"));
}

} // namespace

QString killed(bool delivered, qint32 pid, const QString& name, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    const QString id = QString::number(pid);
    // Success names the process and its PID; failure gives the PID alone.
    if (delivered)
        return (pl ? QStringLiteral("Zabito ") : QStringLiteral("Terminated ")) + name +
               QStringLiteral(" (PID: ") + id + u')';
    // Every failure reads as this, not only a missing permission.
    return (pl ? QStringLiteral("Brak uprawnień do zabicia PID ")
               : QStringLiteral("Permission denied for PID ")) +
           id;
}

QString alreadyEnded(qint32 pid, const QString& name, AppLanguage lang)
{
    return name + QStringLiteral(" (PID: ") + QString::number(pid) +
           (lang == AppLanguage::pl ? QStringLiteral(") już się zakończył")
                                    : QStringLiteral(") has already ended"));
}

QString endingAsk(SessionRole role, const QString& name, bool force, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    const QString signal = force ? QStringLiteral("KILL") : QStringLiteral("TERM");
    // Each consequence is a verb phrase that has to fit right after the process name, as in
    // "Ending foo quits Zentrova. TERM anyway?".
    QString consequence;
    switch (role) {
    case SessionRole::sound:
        consequence = pl ? QStringLiteral("wyłączy dźwięk we wszystkich programach")
                         : QStringLiteral("stops the sound of every program");
        break;
    case SessionRole::self:
        consequence =
            pl ? QStringLiteral("zamknie samą Zentrovę") : QStringLiteral("quits Zentrova");
        break;
    case SessionRole::session:
    // A process without a role gets the session wording, so the question never lacks its
    // consequence.
    case SessionRole::none:
        consequence = pl ? QStringLiteral("zakończy Twoją sesję pulpitu")
                         : QStringLiteral("ends your desktop session");
        break;
    }
    // One call with all three arguments fills the markers in a single pass, so a process name
    // containing "%2" is left as it is; chained calls would replace it.
    return pl ? QStringLiteral("Zakończenie %1 %2. Mimo to %3?").arg(name, consequence, signal)
              : QStringLiteral("Ending %1 %2. %3 anyway?").arg(name, consequence, signal);
}

QString purged(double freedMB, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    // Exactly 30 MB, or a negative change, falls through to the "optimal" sentence.
    if (freedMB > 30.0)
        return (pl ? QStringLiteral("Wyczyszczono cache (zwolniono ")
                   : QStringLiteral("Purged cache (freed ")) +
               amount(freedMB) + u')';
    return pl ? QStringLiteral("Pamięć podręczna jest optymalna (sync)")
              : QStringLiteral("Memory cache is optimal (sync)");
}

QString aiRelief(int models, const QStringList& runners, double freedMB, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    // Pieces are added only for what happened, in a fixed order: 2 models and 1536 MB give
    // "Unloaded 2 Ollama models • Freed 1.5 GB memory".
    QStringList pieces;
    if (models >= 1)
        pieces.append(pl ? QStringLiteral("Wyładowano %1 modeli Ollama").arg(models)
                         : QStringLiteral("Unloaded %1 Ollama models").arg(models));
    if (!runners.isEmpty()) {
        QStringList distinct = runners;
        distinct.removeDuplicates();
        // The count covers every runner, the brackets at most two distinct names: a, a, b gives
        // "Killed 3 Metal runners (a, b)". The names are joined on after the count is filled in,
        // so a percent sign in them does no harm.
        pieces.append((pl ? QStringLiteral("Ubito %1 runnerów Metal")
                          : QStringLiteral("Killed %1 Metal runners"))
                          .arg(runners.size()) +
                      QStringLiteral(" (") + distinct.mid(0, 2).join(QStringLiteral(", ")) + u')');
    }
    if (freedMB > 30.0)
        pieces.append(pl ? QStringLiteral("Zwolniono ") + amount(freedMB) +
                               QStringLiteral(" pamięci")
                         : QStringLiteral("Freed ") + amount(freedMB) + QStringLiteral(" memory"));
    // No models, no runners and at most 30 MB freed still give the user an answer.
    if (pieces.isEmpty())
        return pl ? QStringLiteral("Pamięć i VRAM zoptymalizowane")
                  : QStringLiteral("Memory & VRAM optimal");
    return pieces.join(QStringLiteral(" \u2022 "));
}

QString launchAtLogin(bool enabled, const QString* error, AppLanguage lang)
{
    const bool pl = lang == AppLanguage::pl;
    // An error wins over the enabled flag. Only the pointer is tested, so an empty error text
    // still counts as a failure.
    if (error)
        return (pl ? QStringLiteral("Autostart") : QStringLiteral("Launch at login")) +
               QStringLiteral(": ") + *error;
    if (enabled)
        return pl ? QStringLiteral("Włączono autostart przy logowaniu")
                  : QStringLiteral("Launch at login enabled");
    return pl ? QStringLiteral("Wyłączono autostart") : QStringLiteral("Launch at login disabled");
}

} // namespace ReliefMessages
