#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The memory limit of the control group this process runs in. A limited group kills its own
// members when they outgrow it, whatever memory the machine still has, so the relief
// operations must stay within its room. Read from `<root>/proc/self/cgroup` and the cgroup
// file systems below `<root>/sys/fs/cgroup` (the unified hierarchy, and the memory
// controller's own hierarchy on older set-ups).
namespace CgroupMemory {

// Where a process sits, from its /proc/PID/cgroup text. Each path is split into its
// components ("/user.slice/app" gives {"user.slice", "app"}); a path that is not plainly
// below the hierarchy's root (as "..", which another cgroup namespace can show) is left out.
struct Membership {
    std::optional<std::vector<std::string>> unified;  // "0::/path"
    std::optional<std::vector<std::string>> memoryV1; // "N:memory:/path" (also "N:cpu,memory:")
};
[[nodiscard]] Membership parseMembership(std::string_view text);

// The number of a memory.max / memory.current / memory.limit_in_bytes / memory.usage_in_bytes
// file; "max" (no limit) and anything that is not a plain number give nothing.
[[nodiscard]] std::optional<std::uint64_t> parseBytes(std::string_view text);

struct Limit {
    std::uint64_t limitBytes = 0;
    std::uint64_t usageBytes = 0;
    [[nodiscard]] std::uint64_t roomBytes() const
    {
        return limitBytes > usageBytes ? limitBytes - usageBytes : 0;
    }
};

// The limit with the least room left among this process's memory cgroup and its ancestors,
// or nothing when none of them is limited (or none can be read).
[[nodiscard]] std::optional<Limit> tightestLimit(const char* root = "/");

} // namespace CgroupMemory
