/*
 * Collects one snapshot of memory, swap, stall and volume figures below a root directory. read()
 * parses the meminfo text into optional byte fields, raises the available figure by what ZFS can
 * give back, and only then derives page counters and swap usage. That order matters, because the
 * counters are computed from the corrected field. A source that cannot be read leaves its part of
 * the reading as it was, and the others are still tried.
 */
#include "MemoryReader.h"

#include "MemoryPressure.h"
#include "ZfsArcStats.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace MemoryReader {
namespace {

// Reads a small file whole with plain syscalls; this runs on the GUI thread every tick.
// Returns the number of bytes read, or -1 when the file cannot be opened or read.
ssize_t readSmallFile(const std::string& path, char* buffer, size_t capacity)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t filled = 0;
    // One read may return only part of the file, so reading goes on until its end or a full
    // buffer; anything beyond the capacity is cut without notice.
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
        if (n < 0) {
            ::close(fd);
            // Bytes read before the error are given up, so the caller does not parse them as if
            // they were the whole file.
            return -1;
        }
        if (n == 0)
            break;
        filled += size_t(n);
    }
    ::close(fd);
    return ssize_t(filled);
}

// Adds a slash only where root lacks one; an empty root is taken as "/".
std::string joinPath(const char* root, const char* relative)
{
    std::string path(root);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(relative);
    return path;
}

// Returns the member to fill, or null for a key that is not in the table. Keys must match exactly,
// so a plain "Inactive" line is ignored. The pointer leads into f and must not outlive it.
std::optional<std::uint64_t>* fieldFor(MeminfoFields& f, std::string_view key)
{
    struct Slot {
        std::string_view key;
        std::optional<std::uint64_t> MeminfoFields::*member;
    };
    static constexpr Slot slots[] = {
        {"MemTotal", &MeminfoFields::memTotal},
        {"MemFree", &MeminfoFields::memFree},
        {"MemAvailable", &MeminfoFields::memAvailable},
        {"Inactive(anon)", &MeminfoFields::inactiveAnon},
        {"Inactive(file)", &MeminfoFields::inactiveFile},
        {"SUnreclaim", &MeminfoFields::sUnreclaim},
        {"KernelStack", &MeminfoFields::kernelStack},
        {"PageTables", &MeminfoFields::pageTables},
        {"Zswap", &MeminfoFields::zswap},
        {"SwapTotal", &MeminfoFields::swapTotal},
        {"SwapFree", &MeminfoFields::swapFree},
    };
    for (const Slot& slot : slots) {
        if (slot.key == key)
            return &(f.*slot.member);
    }
    return nullptr;
}

// Stops at 0, where plain unsigned subtraction would wrap: 3 - 5 gives 0, not a huge number.
std::uint64_t saturatingSub(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

// Goes through the text line by line; a line without a colon, a known key, a number or an
// acceptable unit is skipped and leaves its field alone. "SwapFree:  2048 kB" stores 2097152.
MeminfoFields parseMeminfo(std::string_view text)
{
    MeminfoFields fields;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::optional<std::uint64_t>* slot = fieldFor(fields, line.substr(0, colon));
        if (!slot)
            continue;
        std::string_view rest = line.substr(colon + 1);
        const size_t digits = rest.find_first_not_of(' ');
        if (digits == std::string_view::npos)
            continue;
        // from_chars does not skip blanks, so the padding before the number has to go first.
        rest.remove_prefix(digits);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (ec != std::errc())
            continue;
        // end points just past the last digit, so what remains of the line is the unit.
        std::string_view unit(end, size_t(rest.data() + rest.size() - end));
        const size_t unitStart = unit.find_first_not_of(' ');
        unit = unitStart == std::string_view::npos ? std::string_view() : unit.substr(unitStart);
        if (unit == "kB") {
            // Checked before the multiplication, which would wrap silently.
            if (value > UINT64_MAX / 1024)
                continue;
            value *= 1024;
        } else if (!unit.empty()) {
            // A bare number is stored unscaled, but with a unit other than kB its scale is unclear
            // and the line is dropped.
            continue;
        }
        *slot = value;
    }
    return fields;
}

std::optional<VmCounters> vmCounters(const MeminfoFields& f, std::uint64_t pageSize)
{
    if (!f.memTotal || !f.memAvailable || pageSize == 0)
        return std::nullopt;
    // Linux has no wired/compressor counters; "used" is MemTotal - MemAvailable, split as:
    // wired = kernel memory that cannot be reclaimed (SUnreclaim + KernelStack + PageTables),
    // compressor = Zswap's compressed pool, active = the rest of the used memory.
    const std::uint64_t usedPages = saturatingSub(*f.memTotal, *f.memAvailable) / pageSize;
    // Fields missing from the text count as 0 here; only MemTotal and MemAvailable are required.
    const std::uint64_t kernelBytes =
        f.sUnreclaim.value_or(0) + f.kernelStack.value_or(0) + f.pageTables.value_or(0);
    VmCounters counters;
    // Each share is capped by what the ones before it left, so the three add up to usedPages and
    // no subtraction wraps. With 400 used pages, 100 of kernel memory and 50 compressed, active
    // gets 250; with 500 kernel pages wired takes all 400 and the others get 0.
    counters.wirePages = std::min(usedPages, kernelBytes / pageSize);
    counters.compressorPages =
        std::min(usedPages - counters.wirePages, f.zswap.value_or(0) / pageSize);
    counters.activePages = usedPages - counters.wirePages - counters.compressorPages;
    counters.freePages = f.memFree.value_or(0) / pageSize;
    // Free and inactive pages lie outside the split above and are not capped by it, so the
    // counters need not add up to MemTotal.
    counters.inactivePages = (f.inactiveAnon.value_or(0) + f.inactiveFile.value_or(0)) / pageSize;
    return counters;
}

std::optional<SwapUsage> swapUsage(const MeminfoFields& f)
{
    // Swap fields that are present but 0 still give a result, 0 used of 0; only a missing field
    // gives nothing.
    if (!f.swapTotal || !f.swapFree)
        return std::nullopt;
    return SwapUsage{*f.swapTotal, saturatingSub(*f.swapTotal, *f.swapFree)};
}

void addReclaimableCache(MeminfoFields& f, std::uint64_t bytes)
{
    if (!f.memTotal || !f.memAvailable)
        return;
    // The room is what still counts as used: with 16 GB in total and 10 GB available, 8 GB of
    // cache adds only 6 GB.
    const std::uint64_t room = saturatingSub(*f.memTotal, *f.memAvailable);
    *f.memAvailable += std::min(room, bytes);
}

MemoryReading read(const char* root)
{
    MemoryReading reading;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; the fallback keeps the page size above 0, without which
    // vmCounters() gives nothing.
    reading.pageSize = pageSize > 0 ? std::uint64_t(pageSize) : 4096;
    const long physPages = ::sysconf(_SC_PHYS_PAGES);
    // sysconf describes the running machine whatever root is, so this figure only stands until a
    // MemTotal found below root replaces it.
    reading.physicalBytes = physPages > 0 ? std::uint64_t(physPages) * reading.pageSize : 0;

    char buffer[16384];
    const ssize_t size = readSmallFile(joinPath(root, "proc/meminfo"), buffer, sizeof buffer);
    if (size >= 0) {
        MeminfoFields fields = parseMeminfo(std::string_view(buffer, size_t(size)));
        // Without ZFS there is no such file and nothing changes.
        char arcBuffer[16384];
        const ssize_t arcSize = readSmallFile(joinPath(root, "proc/spl/kstat/zfs/arcstats"),
                                              arcBuffer, sizeof arcBuffer);
        if (arcSize > 0) {
            if (const auto arc = ZfsArcStats::parse(std::string_view(arcBuffer, size_t(arcSize))))
                addReclaimableCache(fields, ZfsArcStats::shrinkableBytes(*arc));
        }
        // MemTotal is the kernel's view of physical memory (what _SC_PHYS_PAGES reports too);
        // taking it from the same file keeps the figures of one reading consistent.
        if (fields.memTotal && *fields.memTotal > 0)
            reading.physicalBytes = *fields.memTotal;
        reading.vm = vmCounters(fields, reading.pageSize);
        reading.swap = swapUsage(fields);
    }

    // A kernel without pressure stall information has no such file (or refuses the read).
    char pressureBuffer[512];
    const ssize_t pressureSize = readSmallFile(joinPath(root, "proc/pressure/memory"),
                                               pressureBuffer, sizeof pressureBuffer);
    if (pressureSize > 0) {
        if (const auto stalls =
                MemoryPressure::parse(std::string_view(pressureBuffer, size_t(pressureSize))))
            reading.psiSomeAvg10 = stalls->someAvg10;
    }

    struct statvfs volume {};
    if (::statvfs(root, &volume) == 0) {
        // statvfs counts blocks in units of f_frsize; f_bsize steps in when that is 0.
        const std::uint64_t unit = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
        // f_bavail leaves out blocks reserved for privileged users. The counts are widened before
        // multiplying, so a narrower type cannot overflow.
        reading.volume = VolumeCapacity{std::int64_t(std::uint64_t(volume.f_bavail) * unit),
                                        std::uint64_t(volume.f_blocks) * unit};
    }
    return reading;
}

// Gives the fields as the file states them, without the ZFS correction of read(), so memAvailable
// can be lower here. An empty but readable file gives a result with no field set, not nullopt.
std::optional<MeminfoFields> readMeminfo(const char* root)
{
    char buffer[16384];
    const ssize_t size = readSmallFile(joinPath(root, "proc/meminfo"), buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    return parseMeminfo(std::string_view(buffer, size_t(size)));
}

} // namespace MemoryReader
