#pragma once

#include "SshErrorKind.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// The remote side of an SSH poll: the one shell command the server runs, and the reading of the
// line it prints ("host|load|ram|disk|uptime"). Pure functions over text.
namespace SshOutput {

// Prints one line of five "|"-separated fields using only /proc, awk, df, tail, cat and hostname.
[[nodiscard]] const QString& remoteCommand();

// The sample in the standard output of a successful run, taken with `now` as its time stamp (in
// seconds since 1970), or `unexpectedOutput` with "Empty response" (not UTF-8) or "Unexpected
// output format". The data line is the last line holding at least four "|": the server's shell
// start-up files may print lines of their own before it.
[[nodiscard]] ServerTestResult parse(QByteArrayView standardOutput, double now);

// The numbers among the blank-separated pieces of a field, in order; other pieces are skipped.
[[nodiscard]] QList<double> numbers(QStringView field);

// Seconds since 1970 as the shortest decimal text that reads back as the same value, always with
// a decimal point ("1700000000.0", "1700000000.25").
[[nodiscard]] QString formatTimestamp(double seconds);

} // namespace SshOutput
