/*
 * Parses a page in the Prometheus text format, strictly and in one pass over its lines. parse
 * checks the size and the encoding, then hands each non-blank line to Reader, which treats it as a
 * comment or a sample and remembers the series, TYPE and HELP entries already seen, so that
 * repeats are found across the page. The first error ends the reading and discards the samples
 * gathered so far. Lines are walked with views into the page, and only the samples kept are copied
 * out of it. parseValue also serves the JSON answers read in PromApi.
 */
#include "PromText.h"

#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace PromText {
namespace {

// A '\r' is not a blank, so it stays part of the token before it; a value that ends in one is
// refused.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Setting bit 0x20 turns an ASCII capital into its small letter: 'N' (0x4E) becomes 'n' (0x6E).
// This is exact only while lowerWord consists of small letters, as "inf", "infinity" and "nan" do.
bool equalsIgnoringCase(QByteArrayView text, QByteArrayView lowerWord)
{
    return text.size() == lowerWord.size() &&
           std::equal(text.begin(), text.end(), lowerWord.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
}

// A cursor over one line.
struct Line {
    QByteArrayView text;
    qsizetype at = 0;

    [[nodiscard]] bool atEnd() const { return at >= text.size(); }
    // The '\0' at the end matches none of the characters the callers look for, so they can test
    // peek() without asking atEnd() first.
    [[nodiscard]] char peek() const { return atEnd() ? '\0' : text[at]; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(text[at]))
            ++at;
    }
    // A metric name ([a-zA-Z_:][a-zA-Z0-9_:]*) or, without colons, a label name; empty when none.
    QByteArrayView name(bool colons)
    {
        const qsizetype start = at;
        while (!atEnd()) {
            const char c = text[at];
            // A digit is allowed anywhere but in front. When the first character does not fit, the
            // cursor stays where it was and the result is empty.
            const bool first = at == start;
            if (isLetter(c) || c == '_' || (colons && c == ':') || (!first && isDigit(c)))
                ++at;
            else
                break;
        }
        return text.sliced(start, at - start);
    }
    QByteArrayView token()
    {
        const qsizetype start = at;
        while (!atEnd() && !isBlank(text[at]))
            ++at;
        return text.sliced(start, at - start);
    }
};

bool isMetricName(QByteArrayView text)
{
    // The cursor must reach the end as well, or "up-time" would pass on the strength of its first
    // two letters.
    Line line{text};
    return !line.name(true).isEmpty() && line.atEnd();
}

// The label value between quotes, escapes kept as written (each decoded value has exactly one
// written form, so the raw bytes identify it); nothing for a bad escape or a missing quote.
std::optional<QByteArrayView> rawLabelValue(Line& line)
{
    // The cursor must stand just after the opening quote; on success it is left just after the
    // closing one.
    const qsizetype start = line.at;
    while (!line.atEnd()) {
        const char c = line.text[line.at];
        if (c == '"') {
            const QByteArrayView raw = line.text.sliced(start, line.at - start);
            ++line.at;
            return raw;
        }
        if (c == '\\') {
            const char next = line.at + 1 < line.text.size() ? line.text[line.at + 1] : '\0';
            if (next != '\\' && next != '"' && next != 'n')
                return std::nullopt;
            // Stepping over both characters keeps an escaped quote from ending the value, and the
            // second backslash of a pair from starting another escape. The check above has shown
            // that the second character exists.
            line.at += 2;
            continue;
        }
        ++line.at;
    }
    return std::nullopt;
}

// Expects text that rawLabelValue has accepted. It decodes from left to right and consumes each
// escape whole, so two backslashes followed by "n" become one backslash and the letter n, not a
// line break.
QString unescape(QByteArrayView raw)
{
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    QByteArray plain;
    plain.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            ++i;
            plain += raw[i] == 'n' ? '\n' : raw[i];
        } else {
            plain += raw[i];
        }
    }
    return QString::fromUtf8(plain);
}

// The whole token must be an integer that fits 64 bits: "12.5" stops at the dot and is refused,
// and a number too large is refused rather than clamped.
std::optional<qint64> parseTimestamp(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+')
        return std::nullopt; // from_chars takes no '+', neither does the format
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

// Both views point into the page text, so they hold only as long as the page does; what outlives
// the parse is copied.
struct RawLabel {
    QByteArrayView name;
    QByteArrayView value;
};

// The state of one page. `series`, `typed` and `helped` grow over the whole page to find repeats,
// while `labels` and `key` are scratch space that sample() clears and reuses for each line. A null
// `keep` keeps every metric.
struct Reader {
    const QSet<QByteArray>* keep;
    Parsed result;
    QSet<QByteArray> series;
    QSet<QByteArray> typed;
    QSet<QByteArray> helped;
    QVarLengthArray<RawLabel, 16> labels;
    QByteArray key;

    // Drops the samples already read, so a caller cannot mistake the first part of a broken page
    // for all of it. It returns false so that comment() and sample() can stop and report in one
    // statement.
    bool fail(qsizetype lineNumber, const char* why)
    {
        result.errorLine = lineNumber;
        result.error = why;
        result.samples.clear();
        return false;
    }

    bool comment(Line line, qsizetype number)
    {
        ++line.at; // '#'
        line.skipBlanks();
        const QByteArrayView keyword = line.token();
        const bool help = keyword == "HELP";
        if (!help && keyword != "TYPE")
            return true; // any other comment
        line.skipBlanks();
        const QByteArrayView name = line.token();
        if (!isMetricName(name))
            return fail(number, "bad metric name in HELP or TYPE");
        // HELP and TYPE are counted apart, so a metric may have one of each.
        QSet<QByteArray>& seen = help ? helped : typed;
        const QByteArray stored = name.toByteArray();
        if (seen.contains(stored))
            return fail(number, help ? "second HELP for a metric" : "second TYPE for a metric");
        seen.insert(stored);
        line.skipBlanks();
        if (help) {
            for (qsizetype i = line.at; i < line.text.size(); ++i) {
                if (line.text[i] == '\\') {
                    // HELP text knows only the escapes for a backslash and a line break; unlike in
                    // a label value, an escaped quote is refused.
                    const char next = i + 1 < line.text.size() ? line.text[i + 1] : '\0';
                    if (next != '\\' && next != 'n')
                        return fail(number, "bad escape in HELP");
                    ++i;
                }
            }
            return true;
        }
        const QByteArrayView type = line.token();
        line.skipBlanks();
        if (!line.atEnd())
            return fail(number, "text after the type");
        static const QByteArrayView types[] = {"counter", "gauge", "histogram", "summary",
                                               "untyped"};
        if (std::find(std::begin(types), std::end(types), type) == std::end(types))
            return fail(number, "unknown metric type");
        return true;
    }

    bool sample(Line line, qsizetype number)
    {
        // Remembered for the second walk over the labels at the end, once `labels` has been
        // sorted.
        const qsizetype begin = line.at;
        const QByteArrayView name = line.name(true);
        if (name.isEmpty())
            return fail(number, "bad metric name");
        labels.clear();
        const qsizetype afterName = line.at;
        line.skipBlanks();
        // For "up 1" the cursor goes back to the blank after the name. Otherwise it would stand on
        // the "1", and the test for a blank before the value would refuse the line.
        if (line.peek() != '{')
            line.at = afterName; // the blanks belong before the value
        if (line.peek() == '{') {
            ++line.at;
            line.skipBlanks();
            // Ends on an unclosed brace too: at the end of the line peek() gives '\0', the label
            // name comes out empty and the line is refused. A comma before the closing brace is
            // accepted, as the loop tests for '}' again after it.
            while (line.peek() != '}') {
                const QByteArrayView labelName = line.name(false);
                if (labelName.isEmpty())
                    return fail(number, "bad label name");
                line.skipBlanks();
                if (line.peek() != '=')
                    return fail(number, "no '=' after a label name");
                ++line.at;
                line.skipBlanks();
                if (line.peek() != '"')
                    return fail(number, "label value without quotes");
                ++line.at;
                const std::optional<QByteArrayView> value = rawLabelValue(line);
                if (!value)
                    return fail(number, "bad escape or open quote in a label value");
                for (const RawLabel& other : labels) {
                    if (other.name == labelName)
                        return fail(number, "label given twice");
                }
                labels.append(RawLabel{labelName, *value});
                line.skipBlanks();
                if (line.peek() == ',') {
                    ++line.at;
                    line.skipBlanks();
                } else if (line.peek() != '}') {
                    return fail(number, "no ',' or '}' after a label");
                }
            }
            ++line.at; // '}'
        }
        // The end of the line is let through here, because the empty token then fails as a bad
        // sample value, which describes the error better.
        if (!line.atEnd() && !isBlank(line.peek()))
            return fail(number, "no blank before the value");
        line.skipBlanks();
        const std::optional<double> value = parseValue(line.token());
        if (!value)
            return fail(number, "bad sample value");
        line.skipBlanks();
        std::optional<qint64> timestamp;
        if (!line.atEnd()) {
            timestamp = parseTimestamp(line.token());
            if (!timestamp)
                return fail(number, "bad timestamp");
            line.skipBlanks();
            if (!line.atEnd())
                return fail(number, "text after the timestamp");
        }

        // The series' identity: its name and its labels in name order.
        std::sort(labels.begin(), labels.end(),
                  [](const RawLabel& a, const RawLabel& b) { return a.name < b.name; });
        // The zero bytes keep neighbouring parts apart: without them, a{b="cd"} and a{bc="d"}
        // would both give the key "abcd". Since the labels are sorted, the same labels written in
        // another order give the same key.
        key.clear();
        key.append(name.data(), name.size());
        for (const RawLabel& label : labels) {
            key.append('\0');
            key.append(label.name.data(), label.name.size());
            key.append('\0');
            key.append(label.value.data(), label.value.size());
        }
        // The set grows only for a new key, so an unchanged size means a repeat, found with a
        // single lookup.
        const qsizetype before = series.size();
        series.insert(key);
        if (series.size() == before)
            return fail(number, "the same series twice");

        const QByteArray stored = name.toByteArray();
        // Comes after all the checks, so an error in a metric nobody asked for still fails the
        // page.
        if (keep && !keep->contains(stored))
            return true;
        Sample kept{stored, {}, *value, timestamp};
        kept.labels.reserve(labels.size());
        // Kept in the order of the line; the sort above reordered the raw views only.
        Line again{line.text, begin};
        // This walk repeats the steps of the first one without its tests, since the same bytes
        // have already passed them; that is also why the result of rawLabelValue is used
        // unchecked. A change to the label syntax above has to be made here as well.
        again.name(true);
        again.skipBlanks();
        if (again.peek() == '{') {
            ++again.at;
            again.skipBlanks();
            while (again.peek() != '}') {
                const QByteArrayView labelName = again.name(false);
                again.skipBlanks();
                ++again.at; // '='
                again.skipBlanks();
                ++again.at; // '"'
                const QByteArrayView raw = *rawLabelValue(again);
                kept.labels.append(Label{labelName.toByteArray(), unescape(raw)});
                again.skipBlanks();
                if (again.peek() == ',') {
                    ++again.at;
                    again.skipBlanks();
                }
            }
        }
        result.samples.append(std::move(kept));
        return true;
    }
};

} // namespace

// Nothing means that the label is absent, which a caller can tell from a label with an empty
// value.
std::optional<QString> Sample::label(QByteArrayView labelName) const
{
    for (const Label& item : labels) {
        if (item.name == labelName)
            return item.value;
    }
    return std::nullopt;
}

// Checks the written form by hand before converting, because from_chars alone is looser: it would
// accept "1." and, after a leading '+', a second sign as in "+-5". The sign is taken off first and
// applied at the end.
std::optional<double> parseValue(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype at = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-')
        ++at;
    const QByteArrayView rest = text.sliced(at);
    if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    // NaN is taken only without a sign; "+NaN" and "-NaN" are refused.
    if (equalsIgnoringCase(rest, "nan"))
        return at == 0 ? std::optional(std::numeric_limits<double>::quiet_NaN()) : std::nullopt;

    // digits [. digits] | . digits, then an optional exponent: nothing else (no hex, no "1.").
    qsizetype i = at;
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        qsizetype fraction = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++fraction;
        if (fraction == 0)
            return std::nullopt;
        digits += fraction;
    }
    // Counts the digits on both sides of the point, so ".5" passes with one digit while a lone
    // sign or an empty rest fails.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        qsizetype exponent = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (end != last)
        return std::nullopt;
    // from_chars leaves `value` untouched when the number is out of range, so strtod settles it:
    // "1e999" becomes infinity and "1e-999" zero. The copy into a QByteArray supplies the
    // terminating zero that strtod needs and a view lacks.
    if (error == std::errc::result_out_of_range) {
        // Past the largest double is infinite; below the smallest is zero, as other readers do.
        value = std::abs(std::strtod(QByteArray(first, last - first).constData(), nullptr));
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

Parsed parse(QByteArrayView text, const QSet<QByteArray>* keep)
{
    Reader reader{keep, {}, {}, {}, {}, {}, {}};
    if (text.size() > textLimit) {
        reader.fail(0, "page larger than 1 MiB");
        return std::move(reader.result);
    }
    if (!text.isValidUtf8()) {
        reader.fail(0, "page is not UTF-8");
        return std::move(reader.result);
    }
    qsizetype number = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        // A last line without a line break is read like the others: `end` becomes the text size,
        // and `start` then lies past it, which ends the loop.
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        // Blank lines are counted too, so an error's line number matches the page as sent, and
        // they use up the line limit.
        ++number;
        if (number > lineLimit) {
            reader.fail(number, "too many lines");
            return std::move(reader.result);
        }
        Line line{text.sliced(start, end - start)};
        start = end + 1;
        line.skipBlanks();
        if (line.atEnd())
            continue;
        const bool read =
            line.peek() == '#' ? reader.comment(line, number) : reader.sample(line, number);
        if (!read)
            return std::move(reader.result);
    }
    // `result` is a member of a local object, not a local itself, so without std::move the return
    // would copy it.
    return std::move(reader.result);
}

} // namespace PromText
