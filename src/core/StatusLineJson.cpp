/*
 * Builds the tooltip and the server array from the inputs, then puts them into one object with the
 * remaining fields. Tooltip lines gather in reading order (advice, processes, failing servers) and
 * are joined at the end. A server figure that is absent or not finite becomes null, while the
 * stall figure's key is left out instead.
 */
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
    // Reached only by a value outside the three cases above.
    return QStringLiteral("optimal");
}

QByteArray line(const Inputs& inputs)
{
    QStringList tooltip{inputs.advice.title, inputs.advice.body};
    // The empty string turns into a blank line when the list is joined; without processes there is
    // no gap.
    if (!inputs.hogs.isEmpty())
        tooltip << QString();
    for (const ProcessHog& hog : inputs.hogs)
        tooltip << hog.displayName + QStringLiteral(" — ") + hog.formattedMem();
    QJsonArray servers;
    bool failingTold = false;
    for (const Server& server : inputs.servers) {
        // JSON has no NaN or infinity, so these become null like a figure that was never reported,
        // and the key stays in place for scripts.
        const auto number = [](std::optional<double> value) {
            return value && std::isfinite(*value) ? QJsonValue(*value) : QJsonValue();
        };
        servers.append(QJsonObject{
            {QStringLiteral("name"), server.name},
            {QStringLiteral("kind"), server.kind},
            {QStringLiteral("online"), server.online},
            {QStringLiteral("ram_percent"), number(server.ramPercent)},
            {QStringLiteral("load1"), number(server.load1)},
            {QStringLiteral("disk_percent"), number(server.diskPercent)},
            {QStringLiteral("error"), server.error ? QJsonValue(*server.error) : QJsonValue()},
        });
        if (!server.error)
            continue;
        // The heading goes in once, before the first failing server, and not at all when none
        // fails.
        if (!failingTold)
            tooltip << QString() << inputs.failingServersTitle + u':';
        failingTold = true;
        tooltip << server.name + QStringLiteral(" — ") + *server.error;
    }
    // A bar shows a whole number; odd readings must not reach an integer conversion.
    const double percent = std::isfinite(inputs.ramPercent)
                               ? std::clamp(std::round(inputs.ramPercent), 0.0, 100.0)
                               : 0.0;
    // The percentage is already rounded and within 0 to 100, so the conversion to int is exact:
    // 73.6 gives 74, 104.2 gives 100 and NaN gives 0.
    QJsonObject object{
        {QStringLiteral("text"), inputs.text},
        {QStringLiteral("tooltip"), tooltip.join(u'\n')},
        {QStringLiteral("class"), className(inputs.level)},
        {QStringLiteral("percentage"), int(percent)},
        {QStringLiteral("alerts"), QJsonArray::fromStringList(inputs.alerts)},
        {QStringLiteral("servers"), servers},
    };
    if (inputs.psiSomeAvg10 && std::isfinite(*inputs.psiSomeAvg10))
        object.insert(QStringLiteral("psi_some_avg10"), *inputs.psiSomeAvg10);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace StatusLineJson
