#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The figures the agent reports, read straight from /proc and statvfs (no shell, no child
// process), and the JSON document that carries them.
namespace AgentStats {

struct Ram {
    double totalMb = 0;
    double usedMb = 0; // MemTotal - MemAvailable, less the part of ZFS's cache it gives back
    double percent = 0;
};

struct Disk {
    double totalGb = 0;
    double usedGb = 0;
    double freeGb = 0;  // available to unprivileged users, as df shows it
    double percent = 0; // used / (used + available), rounded up to a whole number as df does
};

struct FileSystemBlocks {
    std::uint64_t blocks = 0;
    std::uint64_t freeBlocks = 0;
    std::uint64_t availableBlocks = 0;
    std::uint64_t fragmentSize = 0;
};

// One sample. A figure whose source could not be read stays absent and its key is left out.
struct Figures {
    std::optional<std::string> hostname;
    std::optional<std::vector<double>> load;
    std::optional<Ram> ram;
    std::optional<Disk> disk;
    std::optional<std::string> uptime;
    double timestamp = 0; // seconds since 1970
};

// From /proc/meminfo and, on a ZFS host, /proc/spl/kstat/zfs/arcstats (empty without ZFS): the
// shrinkable part of ZFS's cache counts as available, as the page cache does.
[[nodiscard]] std::optional<Ram> parseMeminfo(std::string_view text,
                                              std::string_view arcstats = {});
[[nodiscard]] std::optional<std::vector<double>> parseLoadavg(std::string_view text);
// "%dd %dh", or "%dh" under one day, from the first number of /proc/uptime.
[[nodiscard]] std::optional<std::string> parseUptime(std::string_view text);
[[nodiscard]] std::optional<Disk> diskFrom(const FileSystemBlocks& blocks);
// The shortest decimal that reads back as the same value, always with a decimal point.
[[nodiscard]] std::string timestampText(double seconds);

// Reads this machine: procRoot/meminfo, spl/kstat/zfs/arcstats, loadavg and uptime,
// statvfs(diskPath), the host name.
[[nodiscard]] Figures read(const std::string& procRoot = "/proc", const char* diskPath = "/");

[[nodiscard]] std::string toJson(const Figures& figures);

} // namespace AgentStats
