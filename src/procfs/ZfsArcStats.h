#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// ZFS keeps its file cache (the ARC) outside the kernel's page cache, so MemAvailable does not
// count it although the ARC gives memory back under pressure, down to its floor c_min. This
// reads /proc/spl/kstat/zfs/arcstats: a kstat header line, a "name type data" line, then one
// row per counter, for example "size    4    15032385536".
namespace ZfsArcStats {

struct Figures {
    std::uint64_t sizeBytes = 0; // what the ARC holds now
    std::uint64_t minBytes = 0;  // c_min: the ARC never shrinks below this
};

// Absent when the text is not an arcstats table or lacks a whole `size` or `c_min` row. Only
// rows ended by a line break count, so a file cut short is never read as a smaller figure.
[[nodiscard]] std::optional<Figures> parse(std::string_view text);

// The part of the ARC the system gets back when it needs memory: size - c_min, never below 0.
[[nodiscard]] std::uint64_t shrinkableBytes(const Figures& figures);

} // namespace ZfsArcStats
