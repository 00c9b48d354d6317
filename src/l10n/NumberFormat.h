#pragma once

#include <QString>

// Numbers as the user interface writes them: C printf forms with a point as the decimal
// separator in every locale, and "?" for a figure that is not finite (a broken reading must
// never stop the program).
namespace NumberFormat {

// printf("%.Nf") in the C locale: rounding as printf does (ties to even on exact halves).
[[nodiscard]] QString fixed(double value, int decimals);
// Truncation toward zero, plain decimal; figures beyond 64 bits are pinned.
[[nodiscard]] QString integerPart(double value);

} // namespace NumberFormat
