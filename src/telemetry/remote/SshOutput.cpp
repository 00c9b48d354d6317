/*
 * Builds the shell command for one server poll and turns its output into a ServerTestResult.
 * parse() decodes the bytes, picks one line, cuts it at the separators and sends the load, memory
 * and disk fields through numbers(), while host name and uptime stay text. The echo closing
 * remoteCommand() fixes the field order, so the command and the indexes in parse() must change
 * together.
 */
#include "SshOutput.h"

#include <QStringDecoder>
#include <charconv>
#include <cmath>

namespace SshOutput {

const QString& remoteCommand()
{
    // The parts are joined with &&, so the line is echoed only if the assignments before it
    // returned success. /proc/meminfo counts in kB and df -m in MB, hence one division by 1024 for
    // each. An uptime of 273600 seconds gives d=3 and h=4, printed as "3d 4h".
    static const QString command = QStringLiteral(
        R"(LOAD=$(cat /proc/loadavg | awk '{print $1,$2,$3}') && )"
        R"(RAM=$(awk '/^MemTotal:/{t=$2}/^MemAvailable:/{a=$2}END{u=t-a; printf "%.1f %.1f %.1f", t/1024, u/1024, (u/t)*100}' /proc/meminfo) && )"
        R"(DISK=$(df -m / | tail -n 1 | awk '{t=$2/1024; u=$3/1024; f=$4/1024; p=$5; sub(/%/,"",p); printf "%.1f %.1f %.1f %.1f", t, u, f, p}') && )"
        R"(UP=$(awk '{d=int($1/86400); h=int(($1%86400)/3600); if(d>0) printf "%dd %dh", d, h; else printf "%dh", h}' /proc/uptime) && )"
        R"(HOST=$(hostname) && echo "$HOST|$LOAD|$RAM|$DISK|$UP")");
    return command;
}

QList<double> numbers(QStringView field)
{
    QList<double> values;
    for (QStringView piece : field.split(u' ')) {
        // toDouble() would forgive surrounding white space; a piece must be a number as a whole.
        if (piece.isEmpty() || piece.front().isSpace() || piece.back().isSpace())
            continue;
        bool ok = false;
        const double value = piece.toDouble(&ok);
        // A skipped piece leaves no gap: "1.0 x 3.0" gives two values, so parse() checks sizes
        // before indexing.
        if (ok)
            values.append(value);
    }
    return values;
}

QString formatTimestamp(double seconds)
{
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer)
                                        : QString::number(seconds, 'g', 17);
    // to_chars writes a whole number without a point, so 1700000000 gets its ".0" here; infinities
    // and NaN stay as they are.
    if (std::isfinite(seconds) && !text.contains(u'.'))
        text += QLatin1String(".0");
    return text;
}

ServerTestResult parse(QByteArrayView standardOutput, double now)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(standardOutput);
    if (utf8.hasError())
        return ServerTestResult::failure(SshErrorKind::unexpectedOutput,
                                         QStringLiteral("Empty response"));

    QStringView line;
    bool found = false;
    for (QStringView candidate : QStringView(text).split(u'\n')) {
        if (candidate.count(u'|') >= 4) {
            line = candidate;
            found = true;
        }
    }
    if (!found)
        return ServerTestResult::failure(SshErrorKind::unexpectedOutput,
                                         QStringLiteral("Unexpected output format"));

    // Four separators guarantee five fields, so indexes 0 to 4 exist; trimming also drops a
    // trailing carriage return.
    const QList<QStringView> fields = line.trimmed().split(u'|');
    const QList<double> load = numbers(fields[1]);
    const QList<double> ram = numbers(fields[2]);
    const QList<double> disk = numbers(fields[3]);

    VpsTelemetry telemetry;
    telemetry.status = QStringLiteral("online");
    telemetry.hostname = fields[0].toString();
    telemetry.load = load;
    // A missing total or used figure becomes 0, while a missing percentage stays absent.
    telemetry.ram = VpsRamStats{ram.value(0), ram.value(1),
                                ram.size() >= 3 ? std::optional(ram[2]) : std::nullopt};
    telemetry.disk = VpsDiskStats{disk.value(0), disk.value(1),
                                  disk.size() >= 3 ? std::optional(disk[2]) : std::nullopt,
                                  disk.size() >= 4 ? std::optional(disk[3]) : std::nullopt};
    telemetry.uptime = fields[4].toString();
    telemetry.timestamp = formatTimestamp(now);
    return ServerTestResult{telemetry, std::nullopt, std::nullopt};
}

} // namespace SshOutput
