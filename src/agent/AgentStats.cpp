/*
 * Collects load, memory, disk and uptime figures from /proc-style files and system calls and
 * writes them as one JSON object. read() does the input and hands raw text or block counts to
 * parsing functions that touch no files themselves; toJson() then formats the result. Each figure
 * is optional on its own, so a source that is missing or unreadable drops its field from the reply
 * and leaves the others intact.
 */
#include "AgentStats.h"

#include "ZfsArcStats.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace AgentStats {

namespace {

constexpr double mib = 1024.0 * 1024.0;
constexpr double gib = mib * 1024.0;

// Reads to end of file instead of asking for the size first, since /proc files commonly report a
// size of 0. A read error discards what was already read; beyond 1 MiB reading just stops and the
// content so far is returned.
std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > 1024 * 1024)
            break; // no /proc file we read comes near this
    }
    ::close(fd);
    return content;
}

// The whole text has to be a number: "12kB", " 12" and an empty text are refused. from_chars also
// accepts "inf" and "nan", hence the test for a finite value.
std::optional<double> number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The value in kB of one "Name:   123 kB" line of /proc/meminfo.
std::optional<double> meminfoField(std::string_view text, std::string_view name)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon must follow the name directly, so a longer name that merely begins with it
        // does not match.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
            line[name.size()] != ':')
            continue;
        std::string_view value = line.substr(name.size() + 1);
        const std::size_t first = value.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return std::nullopt;
        value.remove_prefix(first);
        return number(value.substr(0, value.find(' ')));
    }
    return std::nullopt;
}

void appendNumber(std::string& out, double value, int decimals)
{
    // JSON has no notation for infinity or NaN, so 0 stands in for them.
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

void appendString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7f) {
            out.append("\\u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

} // namespace

// Memory that the ZFS cache could give back counts as available. In kB, a total of 1000 with 200
// available and 300 shrinkable gives 500 available, 500 used and 50 percent. Without parsable
// arcstats the meminfo values stand alone.
std::optional<Ram> parseMeminfo(std::string_view text, std::string_view arcstats)
{
    const auto total = meminfoField(text, "MemTotal");
    auto available = meminfoField(text, "MemAvailable");
    if (!total || !available || *total <= 0)
        return std::nullopt;
    if (const auto arc = ZfsArcStats::parse(arcstats)) {
        const double shrinkableKb =
            static_cast<double>(ZfsArcStats::shrinkableBytes(*arc)) / 1024.0;
        *available += std::clamp(*total - *available, 0.0, shrinkableKb);
    }
    const double usedKb = *total - *available;
    return Ram{*total / 1024.0, usedKb / 1024.0, usedKb / *total * 100.0};
}

// Takes the first three fields and ignores the rest. Each must be followed by a blank or newline,
// so text cut off within the third is refused and no partial list is returned.
std::optional<std::vector<double>> parseLoadavg(std::string_view text)
{
    std::vector<double> load;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = text.find_first_of(" \n", at);
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto value = number(text.substr(at, end - at));
        if (!value)
            return std::nullopt;
        load.push_back(*value);
        at = end + 1;
    }
    return load;
}

std::optional<std::string> parseUptime(std::string_view text)
{
    const auto seconds = number(text.substr(0, text.find_first_of(" \n")));
    // The upper bound keeps the casts to long long below within range.
    if (!seconds || *seconds < 0 || *seconds > 1e15)
        return std::nullopt;
    // 93784 seconds give 1 day and a remainder of 7384, which is 2 whole hours: "1d 2h". Under one
    // day the day part is left out, down to "0h".
    const auto days = static_cast<long long>(*seconds / 86400);
    const auto hours = static_cast<long long>(std::fmod(*seconds, 86400.0) / 3600);
    std::string result;
    if (days > 0)
        result = std::to_string(days) + "d ";
    return result + std::to_string(hours) + "h";
}

std::optional<Disk> diskFrom(const FileSystemBlocks& blocks)
{
    // More free blocks than blocks would wrap the unsigned subtraction below into a huge used
    // figure.
    if (blocks.blocks == 0 || blocks.fragmentSize == 0 || blocks.freeBlocks > blocks.blocks)
        return std::nullopt;
    const auto unit = static_cast<double>(blocks.fragmentSize);
    const auto used = static_cast<double>(blocks.blocks - blocks.freeBlocks);
    const auto available = static_cast<double>(blocks.availableBlocks);
    Disk disk;
    disk.totalGb = static_cast<double>(blocks.blocks) * unit / gib;
    disk.usedGb = used * unit / gib;
    disk.freeGb = available * unit / gib;
    // Measured against what ordinary users can reach, leaving out reserved blocks, and rounded up
    // as df does. With 1000 blocks, 400 free and 350 available, 600 are used, and 600 of 950 is
    // 63.2, shown as 64. The test avoids dividing by zero.
    disk.percent = used + available > 0 ? std::ceil(used * 100.0 / (used + available)) : 0;
    return disk;
}

std::string timestampText(double seconds)
{
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so a whole second has no decimal point and gets ".0" below.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

Figures read(const std::string& procRoot, const char* diskPath)
{
    Figures figures;
    char host[256] = {};
    // The last byte stays zero, because a host name that was cut short need not be terminated.
    if (::gethostname(host, sizeof host - 1) == 0)
        figures.hostname = host;
    if (const auto text = readSmallFile(procRoot + "/loadavg"))
        figures.load = parseLoadavg(*text);
    if (const auto text = readSmallFile(procRoot + "/meminfo")) {
        const auto arcstats = readSmallFile(procRoot + "/spl/kstat/zfs/arcstats");
        figures.ram = parseMeminfo(*text, arcstats.value_or(std::string()));
    }
    struct statvfs fs {};
    // statvfs() counts blocks in units of f_frsize, not f_bsize.
    if (::statvfs(diskPath, &fs) == 0)
        figures.disk = diskFrom({fs.f_blocks, fs.f_bfree, fs.f_bavail, fs.f_frsize});
    if (const auto text = readSmallFile(procRoot + "/uptime"))
        figures.uptime = parseUptime(*text);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    figures.timestamp = std::chrono::duration<double>(now).count();
    return figures;
}

// The status opens the object unconditionally, so every later field can bring its own leading
// comma whichever ones are absent.
std::string toJson(const Figures& figures)
{
    std::string out;
    out.reserve(384);
    out += R"({"status":"online")";
    if (figures.hostname) {
        out += R"(,"hostname":)";
        appendString(out, *figures.hostname);
    }
    if (figures.load) {
        out += R"(,"load":[)";
        for (std::size_t i = 0; i < figures.load->size(); ++i) {
            if (i > 0)
                out.push_back(',');
            appendNumber(out, (*figures.load)[i], 2);
        }
        out.push_back(']');
    }
    if (figures.ram) {
        out += R"(,"ram":{"total_mb":)";
        appendNumber(out, figures.ram->totalMb, 1);
        out += R"(,"used_mb":)";
        appendNumber(out, figures.ram->usedMb, 1);
        out += R"(,"percent":)";
        appendNumber(out, figures.ram->percent, 1);
        out.push_back('}');
    }
    if (figures.disk) {
        out += R"(,"disk":{"total_gb":)";
        appendNumber(out, figures.disk->totalGb, 2);
        out += R"(,"used_gb":)";
        appendNumber(out, figures.disk->usedGb, 2);
        out += R"(,"free_gb":)";
        appendNumber(out, figures.disk->freeGb, 2);
        out += R"(,"percent":)";
        appendNumber(out, figures.disk->percent, 1);
        out.push_back('}');
    }
    if (figures.uptime) {
        out += R"(,"uptime":)";
        appendString(out, *figures.uptime);
    }
    out += R"(,"timestamp":)";
    // Written as a quoted string, not as a JSON number.
    appendString(out, timestampText(figures.timestamp));
    out.push_back('}');
    return out;
}

} // namespace AgentStats
