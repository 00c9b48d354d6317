#pragma once

#include "AppLanguage.h"
#include "ProcessHog.h"

#include <QString>
#include <QStringList>

// The status lines of the local actions, built from their results.
namespace ReliefMessages {

[[nodiscard]] QString killed(bool delivered, qint32 pid, const QString& name, AppLanguage lang);
// The listed process is gone and its pid belongs to another one, which was left alone.
[[nodiscard]] QString alreadyEnded(qint32 pid, const QString& name, AppLanguage lang);
// The second question before ending a process that takes more with it than itself, naming
// what goes: "Ending gnome-shell ends your desktop session. KILL anyway?"
[[nodiscard]] QString endingAsk(SessionRole role, const QString& name, bool force,
                                AppLanguage lang);
[[nodiscard]] QString purged(double freedMB, AppLanguage lang);
// Models unloaded, runner names (one per killed process) and memory freed, as one line.
[[nodiscard]] QString aiRelief(int models, const QStringList& runners, double freedMB,
                               AppLanguage lang);
[[nodiscard]] QString launchAtLogin(bool enabled, const QString* error, AppLanguage lang);

} // namespace ReliefMessages
