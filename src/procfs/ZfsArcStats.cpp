#include "ZfsArcStats.h"

#include <algorithm>
#include <charconv>

namespace ZfsArcStats {
namespace {

constexpr std::string_view blanks = " \t";

// Splits off the next field of a row; empty when there is none.
std::string_view nextField(std::string_view& row)
{
    const std::size_t start = row.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        row = {};
        return {};
    }
    row.remove_prefix(start);
    const std::size_t end = std::min(row.find_first_of(blanks), row.size());
    const std::string_view field = row.substr(0, end);
    row.remove_prefix(end);
    return field;
}

bool isWholeNumber(std::string_view text, std::uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The number of a row "NAME TYPE VALUE" whose type is 4 (an unsigned 64-bit counter).
std::optional<std::uint64_t> counterOf(std::string_view row)
{
    std::uint64_t type = 0;
    std::uint64_t value = 0;
    if (!isWholeNumber(nextField(row), type) || type != 4 ||
        !isWholeNumber(nextField(row), value) || !nextField(row).empty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Figures> parse(std::string_view text)
{
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> minimum;
    int lineNumber = 0;
    for (std::size_t eol = text.find('\n'); eol != std::string_view::npos; eol = text.find('\n')) {
        std::string_view row = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        ++lineNumber;
        if (lineNumber == 1) {
            // The kstat header: seven numbers (id, type, flags, rows, size, two times).
            std::uint64_t id = 0;
            if (!isWholeNumber(nextField(row), id))
                return std::nullopt;
            continue;
        }
        const std::string_view name = nextField(row);
        if (lineNumber == 2) {
            if (name != "name" || nextField(row) != "type" || nextField(row) != "data")
                return std::nullopt;
            continue;
        }
        if (name != "size" && name != "c_min")
            continue;
        const std::optional<std::uint64_t> value = counterOf(row);
        if (!value)
            return std::nullopt; // a row we need is malformed: trust none of the file
        (name == "size" ? size : minimum) = value;
    }
    if (!size || !minimum)
        return std::nullopt;
    return Figures{*size, *minimum};
}

std::uint64_t shrinkableBytes(const Figures& figures)
{
    return figures.sizeBytes > figures.minBytes ? figures.sizeBytes - figures.minBytes : 0;
}

} // namespace ZfsArcStats
