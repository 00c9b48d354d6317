#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The text form in which node exporters (and every other scrape target) publish their metrics:
// "# HELP"/"# TYPE" lines, comments and one sample a line,
//     name{label="value",...} value [timestamp-in-ms]
// Read strictly and within bounds: a page that breaks the grammar anywhere is refused whole,
// with the line where it broke, rather than read in part.
namespace PromText {

inline constexpr qsizetype textLimit = 1024 * 1024; // a node exporter's page is ~100 KiB
inline constexpr qsizetype lineLimit = 50000;       // a big machine's page has ~5,000

struct Label {
    QByteArray name;
    QString value; // escapes (\\, \", \n) resolved

    friend bool operator==(const Label&, const Label&) = default;
};

struct Sample {
    QByteArray name;
    QList<Label> labels; // in the order the line gives them
    double value = 0;    // NaN and ±Inf included
    std::optional<qint64> timestampMs;

    // The value of a label, or nothing when the sample has no such label.
    [[nodiscard]] std::optional<QString> label(QByteArrayView labelName) const;

    friend bool operator==(const Sample&, const Sample&) = default;
};

struct Parsed {
    QList<Sample> samples;   // in page order
    qsizetype errorLine = 0; // 1-based line of the first fault; 0 when the page was read
    QByteArray error;        // what was wrong there, in English, for logs and tests

    [[nodiscard]] bool ok() const { return errorLine == 0 && error.isEmpty(); }
};

// Reads a whole page. Only samples whose metric name is in `keep` are returned (all when `keep`
// is null), but every line is checked. Refused: more than textLimit bytes or lineLimit lines,
// text that is not UTF-8, a bad name, label, escape, value or timestamp, a label given twice, a
// second TYPE line or an unknown type for a metric, and the same series (name and label set)
// twice.
[[nodiscard]] Parsed parse(QByteArrayView text, const QSet<QByteArray>* keep = nullptr);

// A sample value as the format writes it: a decimal or exponent number, or NaN, +Inf, -Inf (any
// letter case, "Infinity" too); nothing for anything else.
[[nodiscard]] std::optional<double> parseValue(QByteArrayView text);

} // namespace PromText
