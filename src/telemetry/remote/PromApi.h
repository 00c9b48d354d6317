#pragma once

#include "PromText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The HTTP API of a Prometheus server: the PromQL it is asked and the JSON it answers, read
// strictly and within bounds.
namespace PromApi {

// A 50-server fleet with a few file systems each gives a few hundred series per answer.
inline constexpr qsizetype seriesLimit = 20000;
inline constexpr qsizetype labelLimit = 64; // per series

struct Series {
    QByteArray name;               // the __name__ label; empty for a computed series
    QList<PromText::Label> labels; // the others
    double timeS = 0;              // when the value holds (the evaluation time of the query)
    double value = 0;

    [[nodiscard]] std::optional<QString> label(QByteArrayView labelName) const;
};

struct Vector {
    QList<Series> series;
    QByteArray error; // in English, for logs and tests; empty when the answer was read

    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// An instant query's answer, {"status":"success","data":{"resultType":"vector","result":[...]}}.
// Refused whole: anything but JSON, a status other than "success" (the server's own error is
// kept), another result type, a series without its metric object or [time, "value"] pair, a label
// that is not text, a value that is no number, more than seriesLimit series or labelLimit labels.
[[nodiscard]] Vector parseVector(QByteArrayView json);

// The scrape interval of each instance, from /api/v1/targets; nothing for an answer that is not
// that document. Targets with an unreadable interval are left out.
[[nodiscard]] std::optional<QHash<QString, double>> parseTargetIntervals(QByteArrayView json);

// A Prometheus duration ("15s", "1m30s", "500ms") in seconds; nothing when it is none.
[[nodiscard]] std::optional<double> parseDuration(QStringView text);

// The text as a regular expression that matches only itself.
[[nodiscard]] QString regexLiteral(const QString& text);
// The text as a PromQL string literal, quotes included.
[[nodiscard]] QString stringLiteral(const QString& text);
// `metric{instance=~"a|b",extra}` for these instances (each matched literally).
[[nodiscard]] QString selector(const QString& metric, const QStringList& instances,
                               const QString& extraMatchers = {});
// The address of an instant query of `promql` under the server's base address, with the query
// percent-encoded.
[[nodiscard]] QString queryUrl(const QString& base, const QString& promql);

} // namespace PromApi
