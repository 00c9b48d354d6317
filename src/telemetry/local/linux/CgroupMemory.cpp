/*
 * Finds the memory limit that leaves this process the least room. tightestLimit() reads the
 * process's cgroup text, parseMembership() turns it into path components for each hierarchy, and
 * considerHierarchy() visits the directories from the own group up to the mount. Both hierarchies
 * compete for the same best candidate. Failures travel as empty optionals, so an unreadable or
 * unlimited group just drops out of the comparison.
 */
#include "CgroupMemory.h"

#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace CgroupMemory {
namespace {

std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The size is checked before each read, so a longer file is cut, at 65535 + 4096 = 69631 bytes
    // at the latest.
    while (text.size() < 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(fd);
    // n still holds the result of the last read, so an error partway discards the text gathered
    // before it.
    if (n < 0)
        return std::nullopt;
    return text;
}

// Empty parts are dropped, so "/" gives an empty list, which stands for the hierarchy's root;
// nullopt means the path cannot be used.
std::optional<std::vector<std::string>> components(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::vector<std::string> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty())
            continue;
        // A dot component could lead the joined directory out of the mount, so the whole path is
        // refused.
        if (part == "." || part == "..")
            return std::nullopt;
        parts.emplace_back(part);
    }
    return parts;
}

// Compares whole names between commas: "cpu,memory" matches, "cpu,memoryx" does not.
bool listsMemory(std::string_view controllers)
{
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory")
            return true;
        if (comma == std::string_view::npos)
            break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// Walks from the process's group up to the hierarchy's root. The true root has no limit
// files (or an unlimited one); inside a container the root seen is the container's own group.
void considerHierarchy(const std::string& mount, const std::vector<std::string>& path,
                       const char* limitFile, const char* usageFile, std::optional<Limit>& best)
{
    // For {"a", "b"} depth runs 2, 1, 0 and visits mount/a/b, mount/a and mount. Testing before
    // the decrement lets the body see 0 although the counter is unsigned.
    for (size_t depth = path.size() + 1; depth-- > 0;) {
        std::string dir = mount;
        for (size_t i = 0; i < depth; ++i)
            dir += '/' + path[i];
        const auto limitText = readSmallFile(dir + '/' + limitFile);
        const auto usageText = readSmallFile(dir + '/' + usageFile);
        if (!limitText || !usageText)
            continue;
        const auto limit = parseBytes(*limitText);
        const auto usage = parseBytes(*usageText);
        // The limit "max" does not parse, which is how an unlimited group is skipped; its
        // ancestors still get their turn.
        if (!limit || !usage)
            continue;
        const Limit candidate{*limit, *usage};
        // Room decides, not the limit: 900 used of 1000 beats 100 used of 500. On a tie the
        // candidate found first stays.
        if (!best || candidate.roomBytes() < best->roomBytes())
            best = candidate;
    }
}

} // namespace

Membership parseMembership(std::string_view text)
{
    Membership membership;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // hierarchy-id:controllers:path, where the path may itself contain colons
        const size_t first = line.find(':');
        if (first == std::string_view::npos)
            continue;
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty())
            membership.unified = components(path);
        else if (listsMemory(controllers))
            membership.memoryV1 = components(path);
    }
    return membership;
}

std::optional<std::uint64_t> parseBytes(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text, so "12 kB" fails, and so does a number too large for 64
    // bits.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<Limit> tightestLimit(const char* root)
{
    // The paths appended below begin with a slash, so trailing ones go: "/" becomes "" and gives
    // "/proc/self/cgroup".
    std::string base(root);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const auto self = readSmallFile(base + "/proc/self/cgroup");
    if (!self)
        return std::nullopt;
    const Membership membership = parseMembership(*self);
    std::optional<Limit> best;
    if (membership.unified)
        considerHierarchy(base + "/sys/fs/cgroup", *membership.unified, "memory.max",
                          "memory.current", best);
    if (membership.memoryV1)
        considerHierarchy(base + "/sys/fs/cgroup/memory", *membership.memoryV1,
                          "memory.limit_in_bytes", "memory.usage_in_bytes", best);
    return best;
}

} // namespace CgroupMemory
