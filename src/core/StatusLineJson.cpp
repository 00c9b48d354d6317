#include "StatusLineJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace StatusLineJson {

QString className(VerdictLevel level)
{
    switch (level) {
    case VerdictLevel::optimal:
        return QStringLiteral("optimal");
    case VerdictLevel::elevated:
        return QStringLiteral("elevated");
    case VerdictLevel::critical:
        return QStringLiteral("critical");
    }
    return QStringLiteral("optimal");
}

QByteArray line(const Inputs& inputs)
{
    QStringList tooltip{inputs.advice.title, inputs.advice.body};
    if (!inputs.hogs.isEmpty())
        tooltip << QString();
    for (const ProcessHog& hog : inputs.hogs)
        tooltip << hog.displayName + QStringLiteral(" — ") + hog.formattedMem();
    // A bar shows a whole number; odd readings must not reach an integer conversion.
    const double percent = std::isfinite(inputs.ramPercent)
                               ? std::clamp(std::round(inputs.ramPercent), 0.0, 100.0)
                               : 0.0;
    QJsonObject object{
        {QStringLiteral("text"), inputs.text},
        {QStringLiteral("tooltip"), tooltip.join(u'\n')},
        {QStringLiteral("class"), className(inputs.level)},
        {QStringLiteral("percentage"), int(percent)},
        {QStringLiteral("alerts"), QJsonArray::fromStringList(inputs.alerts)},
    };
    if (inputs.psiSomeAvg10 && std::isfinite(*inputs.psiSomeAvg10))
        object.insert(QStringLiteral("psi_some_avg10"), *inputs.psiSomeAvg10);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace StatusLineJson
