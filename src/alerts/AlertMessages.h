#pragma once

#include "AppLanguage.h"

#include <QString>
#include <QtGlobal>

// The summary and body of each alert's notification, in the user's language.
namespace AlertMessages {

struct Text {
    QString summary;
    QString body;

    friend bool operator==(const Text&, const Text&) = default;
};

[[nodiscard]] Text memoryCritical(double ramPercent, double usedSwapGB, AppLanguage lang);
[[nodiscard]] Text swapHeavy(double usedSwapGB, AppLanguage lang);
[[nodiscard]] Text diskLow(double freeGB, double totalGB, AppLanguage lang);
// `failure` is the connection test's sentence for the last failed poll.
[[nodiscard]] Text serverDown(const QString& server, const QString& failure, AppLanguage lang);
[[nodiscard]] Text serverBack(const QString& server, qint64 downMs, AppLanguage lang);
// "40 s", "12 min", "2 h", "3 h 5 min" (cut toward zero; the same units in both languages).
[[nodiscard]] QString duration(qint64 ms);

} // namespace AlertMessages
