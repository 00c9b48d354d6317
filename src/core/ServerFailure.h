#pragma once

#include "AppLanguage.h"
#include "L10n.h"
#include "RemoteTelemetry.h"
#include "SshCollector.h"
#include "VpsServerConfig.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

class QNetworkAccessManager;

// What a server's failed fetch is shown as: the connection test's own sentence, with an agent
// that refused its token told apart from one that gave no valid answer.
namespace ServerFailure {

// The sentence for an agent that gave no sample, by the HTTP status of its last answer (0: no
// answer at all).
[[nodiscard]] L10nKey agentTextKey(int status);

// The connection test: a sample, or the sentence that says what to fix.
[[nodiscard]] QCoro::Task<ConnectionTestResult> check(QNetworkAccessManager& network,
                                                      VpsServerConfig server, AppLanguage lang,
                                                      SshOptions ssh = {});

// "<sentence> (since 14:02)" with the local time of the first failure in a row.
[[nodiscard]] QString line(const QString& sentence, const QDateTime& since, AppLanguage lang);

} // namespace ServerFailure
