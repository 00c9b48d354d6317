/*
 * Builds PromQL instant queries and reads the JSON a Prometheus server answers with. On the way
 * out, selector escapes the instance names as regular expressions and then as one string literal,
 * and queryUrl percent-encodes the finished query. On the way back, parseVector and
 * parseTargetIntervals both go through successData, which checks the status and unwraps the data
 * object. parseVector takes an answer whole or not at all, while parseTargetIntervals drops just
 * the targets it cannot read.
 */
#include "PromApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>
#include <cmath>

namespace PromApi {
namespace {

// Vector::ok() looks only at the error text, so `why` must not be empty, or a refused answer would
// pass as a valid one without series.
Vector refused(QByteArray why)
{
    return Vector{{}, std::move(why)};
}

// The answer's "data" object when its status is "success"; the reason otherwise.
std::optional<QJsonObject> successData(QByteArrayView json, QByteArray& why)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonValue status = root.value(QLatin1StringView("status"));
    if (status != QLatin1StringView("success")) {
        const QJsonValue message = root.value(QLatin1StringView("error"));
        // The fixed words in front keep the reason non-empty even when the server's message is
        // empty; the cut at 200 characters bounds what reaches a log.
        why = message.isString() ? "the server's error: " + message.toString().left(200).toUtf8()
                                 : QByteArray("status is not success");
        return std::nullopt;
    }
    const QJsonValue data = root.value(QLatin1StringView("data"));
    if (!data.isObject()) {
        why = "no data object";
        return std::nullopt;
    }
    return data.toObject();
}

} // namespace

std::optional<QString> Series::label(QByteArrayView labelName) const
{
    for (const PromText::Label& label : labels) {
        if (label.name == labelName)
            return label.value;
    }
    return std::nullopt;
}

Vector parseVector(QByteArrayView json)
{
    QByteArray why;
    const std::optional<QJsonObject> data = successData(json, why);
    if (!data)
        return refused(why);
    if (data->value(QLatin1StringView("resultType")) != QLatin1StringView("vector"))
        return refused("result type is not vector");
    const QJsonValue result = data->value(QLatin1StringView("result"));
    if (!result.isArray())
        return refused("result is not an array");
    const QJsonArray items = result.toArray();
    // Tested before the reserve below, so an answer cannot make it set aside room for more than
    // seriesLimit series.
    if (items.size() > seriesLimit)
        return refused("too many series");
    Vector vector;
    vector.series.reserve(items.size());
    for (const QJsonValue& item : items) {
        if (!item.isObject())
            return refused("a series is not an object");
        const QJsonObject object = item.toObject();
        const QJsonValue metric = object.value(QLatin1StringView("metric"));
        const QJsonValue pair = object.value(QLatin1StringView("value"));
        if (!metric.isObject() || !pair.isArray())
            return refused("a series lacks its metric or value");
        const QJsonObject labels = metric.toObject();
        // The count includes __name__, so a named series can carry 63 other labels under the limit
        // of 64.
        if (labels.size() > labelLimit)
            return refused("too many labels");
        Series series;
        for (auto it = labels.begin(); it != labels.end(); ++it) {
            if (!it.value().isString() || it.key().isEmpty())
                return refused("a label is not text");
            if (it.key() == QLatin1StringView("__name__"))
                series.name = it.value().toString().toUtf8();
            else
                series.labels.append({it.key().toUtf8(), it.value().toString()});
        }
        const QJsonArray timeAndValue = pair.toArray();
        if (timeAndValue.size() != 2 || !timeAndValue.at(0).isDouble() ||
            !timeAndValue.at(1).isString())
            return refused("a value is not [time, \"number\"]");
        series.timeS = timeAndValue.at(0).toDouble();
        const std::optional<double> value =
            PromText::parseValue(timeAndValue.at(1).toString().toUtf8());
        // Only the time has to be finite. parseValue reads "NaN" and "+Inf" as numbers, so
        // series.value can be either and callers must expect that.
        if (!std::isfinite(series.timeS) || !value)
            return refused("a value is not a number");
        series.value = *value;
        vector.series.append(std::move(series));
    }
    return vector;
}

std::optional<QHash<QString, double>> parseTargetIntervals(QByteArrayView json)
{
    QByteArray why;
    const std::optional<QJsonObject> data = successData(json, why);
    if (!data)
        return std::nullopt;
    const QJsonValue active = data->value(QLatin1StringView("activeTargets"));
    if (!active.isArray())
        return std::nullopt;
    QHash<QString, double> intervals;
    const QJsonArray targets = active.toArray();
    for (const QJsonValue& target : targets) {
        // toObject() gives an empty object for anything else, so a malformed target ends up
        // without instance or interval and is skipped below instead of failing the answer.
        const QJsonObject object = target.toObject();
        const QJsonValue instance = object.value(QLatin1StringView("labels"))
                                        .toObject()
                                        .value(QLatin1StringView("instance"));
        const std::optional<double> interval =
            parseDuration(object.value(QLatin1StringView("scrapeInterval")).toString());
        // Where two targets share an instance, the later one's interval replaces the earlier
        // one's.
        if (instance.isString() && interval && *interval > 0)
            intervals.insert(instance.toString(), *interval);
    }
    return intervals;
}

// Adds up number and unit pairs from left to right: "1m30s" gives 1 * 60, then 30 * 1 on top, so
// 90. Each turn consumes at least one digit, so the loop ends.
std::optional<double> parseDuration(QStringView text)
{
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    double total = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype digitsEnd = at;
        while (digitsEnd < text.size() && text[digitsEnd].isDigit())
            ++digitsEnd;
        if (digitsEnd == at)
            return std::nullopt;
        bool ok = false;
        const double amount = text.mid(at, digitsEnd - at).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        qsizetype unitEnd = digitsEnd;
        // Takes all the letters, so "500ms" has the unit "ms" and gives 0.5 instead of being read
        // as minutes. A bare "15" leaves the unit empty and is refused by the last branch.
        while (unitEnd < text.size() && text[unitEnd].isLetter())
            ++unitEnd;
        const QStringView unit = text.mid(digitsEnd, unitEnd - digitsEnd);
        double seconds = 0;
        if (unit == u"ms")
            seconds = 0.001;
        else if (unit == u"s")
            seconds = 1;
        else if (unit == u"m")
            seconds = 60;
        else if (unit == u"h")
            seconds = 3600;
        else if (unit == u"d")
            seconds = 86400;
        else if (unit == u"w")
            seconds = 7 * 86400;
        else if (unit == u"y")
            seconds = 365 * 86400;
        else
            return std::nullopt;
        total += amount * seconds;
        at = unitEnd;
    }
    return total;
}

QString regexLiteral(const QString& text)
{
    static const QString special = QStringLiteral("\\.+*?()|[]{}^$");
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Escapes for PromQL's string syntax alone. A backslash that regexLiteral added is doubled here
// and becomes single again when the server reads the literal: 10\.0 is written "10\\.0".
QString stringLiteral(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else
            out += c;
    }
    return out + u'"';
}

// Each name is escaped before the join, so the "|" put between names stays an alternation while
// one inside a name is matched as text. Prometheus anchors =~ at both ends, so "web1" does not
// also select "web10". extraMatchers goes in as written and must already be valid PromQL.
QString selector(const QString& metric, const QStringList& instances, const QString& extraMatchers)
{
    QStringList alternatives;
    alternatives.reserve(instances.size());
    for (const QString& instance : instances)
        alternatives.append(regexLiteral(instance));
    QString matchers = QLatin1String("instance=~") + stringLiteral(alternatives.join(u'|'));
    if (!extraMatchers.isEmpty())
        matchers += u',' + extraMatchers;
    return metric + u'{' + matchers + u'}';
}

// The encoded query is pure ASCII, so fromLatin1 loses nothing. Encoding also keeps "&", "+" and
// "=" in the PromQL from being read as URL syntax.
QString queryUrl(const QString& base, const QString& promql)
{
    return base + QLatin1String("/api/v1/query?query=") +
           QString::fromLatin1(QUrl::toPercentEncoding(promql));
}

} // namespace PromApi
