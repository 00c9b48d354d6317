/*
 * Scans the text line by line and takes the avg10 figure from the "some" and "full" lines. A line
 * that fits neither is skipped, and text after the last line break is not read.
 */
#include "MemoryPressure.h"

#include <charconv>
#include <cmath>

namespace MemoryPressure {
namespace {

// The avg10 of a line "KIND avg10=A avg60=B avg300=C total=N", if the line is of `kind`.
std::optional<double> avg10Of(std::string_view line, std::string_view kind)
{
    // The length test comes first, so that reading the character after the kind stays within the
    // line.
    if (line.size() <= kind.size() || line.substr(0, kind.size()) != kind ||
        line[kind.size()] != ' ')
        return std::nullopt;
    line.remove_prefix(kind.size() + 1);
    constexpr std::string_view key = "avg10=";
    if (line.substr(0, key.size()) != key)
        return std::nullopt;
    line.remove_prefix(key.size());
    double value = 0;
    const auto [end, error] =
        std::from_chars(line.data(), line.data() + line.size(), value, std::chars_format::fixed);
    // In "3.21 avg60=1.05" parsing stops at the space and gives 3.21; "3.21x" is refused. NaN
    // would pass both range comparisons, hence isfinite.
    if (error != std::errc() || (end != line.data() + line.size() && *end != ' ') ||
        !std::isfinite(value) || value < 0 || value > 100)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Stalls> parse(std::string_view text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (std::size_t eol = text.find('\n'); eol != std::string_view::npos; eol = text.find('\n')) {
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        // If a kind appears twice, the last well-formed line wins.
        if (const auto value = avg10Of(line, "some"))
            some = value;
        else if (const auto fullValue = avg10Of(line, "full"))
            full = fullValue;
    }
    if (!some)
        return std::nullopt;
    return Stalls{*some, full};
}

} // namespace MemoryPressure
