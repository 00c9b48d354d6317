/*
 * Turns doubles into display text through std::to_chars and QString::number, neither of which
 * consults the locale, after filtering out values that cannot be shown.
 */
#include "NumberFormat.h"

#include <charconv>
#include <cmath>

namespace NumberFormat {

QString fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("?");
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("?"); // longer than any figure we show
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString integerPart(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("?");
    const double truncated = std::trunc(value);
    // Converting a double outside qint64's range is undefined, so the cut comes at 9.2e18, just
    // under 2^63 (about 9.223e18).
    if (truncated >= 9.2e18)
        return QString::number(qint64(9.2e18));
    if (truncated <= -9.2e18)
        return QString::number(qint64(-9.2e18));
    return QString::number(qint64(truncated));
}

} // namespace NumberFormat
