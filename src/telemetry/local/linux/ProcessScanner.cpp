#include "ProcessScanner.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

namespace ProcessScanner {
namespace {

// Reads up to `capacity` bytes of a file below the open /proc directory.
ssize_t readAt(int procFd, const char* relative, char* buffer, size_t capacity)
{
    const int fd = ::openat(procFd, relative, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
        if (n <= 0)
            break;
        filled += size_t(n);
    }
    ::close(fd);
    return ssize_t(filled);
}

// Calls `visit(procFd, pid)` for every numeric entry of <root>/proc, with the open
// /proc directory so that the visitor's reads are relative to it.
template <typename Visit> void forEachProcess(const char* root, Visit&& visit)
{
    std::string path(root);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += "proc";
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    const int procFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        qint32 pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0)
            continue;
        visit(procFd, pid);
    }
    ::closedir(dir);
}

// argv[0] .. argv[n] from a cmdline buffer, NULs turned into spaces; odd bytes are replaced.
QString joinArguments(const char* data, size_t size)
{
    while (size > 0 && data[size - 1] == '\0')
        --size;
    std::string text(data, size);
    for (char& c : text) {
        if (c == '\0')
            c = ' ';
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// argv as a list; an argument that is not UTF-8 keeps its readable part.
QStringList splitArguments(const char* data, size_t size)
{
    while (size > 0 && data[size - 1] == '\0')
        --size;
    QStringList arguments;
    if (size == 0)
        return arguments;
    const std::string_view text(data, size);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\0', start), text.size());
        arguments.append(QString::fromUtf8(text.data() + start, qsizetype(end - start)));
        start = end + 1;
    }
    return arguments;
}

QString linkAt(int procFd, qint32 pid, const char* name)
{
    char relative[64];
    std::snprintf(relative, sizeof relative, "%d/%s", pid, name);
    char buffer[4096];
    const ssize_t n = ::readlinkat(procFd, relative, buffer, sizeof buffer);
    if (n <= 0)
        return {};
    return QString::fromUtf8(buffer, qsizetype(n));
}

std::optional<std::uint64_t> startTimeAt(int procFd, qint32 pid)
{
    char relative[64];
    std::snprintf(relative, sizeof relative, "%d/stat", pid);
    char buffer[4096];
    const ssize_t n = readAt(procFd, relative, buffer, sizeof buffer);
    if (n <= 0)
        return std::nullopt;
    return parseStartTime(std::string_view(buffer, size_t(n)));
}

QString commandPathOf(int procFd, qint32 pid)
{
    char relative[64];
    char buffer[4096];

    std::snprintf(relative, sizeof relative, "%d/exe", pid);
    ssize_t n = ::readlinkat(procFd, relative, buffer, sizeof buffer);
    if (n > 0) {
        std::string_view link(buffer, size_t(n));
        constexpr std::string_view deleted = " (deleted)";
        if (link.size() > deleted.size() && link.substr(link.size() - deleted.size()) == deleted)
            link.remove_suffix(deleted.size());
        return QString::fromUtf8(link.data(), qsizetype(link.size()));
    }

    std::snprintf(relative, sizeof relative, "%d/cmdline", pid);
    n = readAt(procFd, relative, buffer, sizeof buffer);
    if (n > 0 && buffer[0] != '\0') {
        const size_t length = ::strnlen(buffer, size_t(n));
        return QString::fromUtf8(buffer, qsizetype(length));
    }

    std::snprintf(relative, sizeof relative, "%d/comm", pid);
    n = readAt(procFd, relative, buffer, sizeof buffer);
    if (n > 0) {
        std::string_view comm(buffer, size_t(n));
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0'))
            comm.remove_suffix(1);
        return QString::fromUtf8(comm.data(), qsizetype(comm.size()));
    }
    return {};
}

// Open statm files of the processes seen at the last scan of one root. Re-reading an open
// file costs one system call instead of three (open, read, close), which is most of the
// scan's price at every tick. A process that ended fails its read and is dropped; pids not
// listed any more are closed after each scan. The number of descriptors kept is bounded.
class StatmCache {
public:
    explicit StatmCache(std::size_t capacity) : m_capacity(capacity) {}
    StatmCache(const StatmCache&) = delete;
    StatmCache& operator=(const StatmCache&) = delete;
    ~StatmCache()
    {
        for (const auto& [pid, entry] : m_entries)
            ::close(entry.fd);
    }

    // Reads the statm of `pid` into `buffer`; -1 when the process is gone or unreadable.
    ssize_t read(int procFd, qint32 pid, char* buffer, size_t capacity)
    {
        if (const auto it = m_entries.find(pid); it != m_entries.end()) {
            const ssize_t n = ::pread(it->second.fd, buffer, capacity, 0);
            if (n > 0) {
                it->second.generation = m_generation;
                return n;
            }
            ::close(it->second.fd); // that process ended; its pid may belong to a new one
            m_entries.erase(it);
        }
        char relative[32];
        std::snprintf(relative, sizeof relative, "%d/statm", pid);
        const int fd = ::openat(procFd, relative, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n > 0 && m_entries.size() < m_capacity)
            m_entries.emplace(pid, Entry{fd, m_generation});
        else
            ::close(fd);
        return n;
    }

    // Closes what the scan that just ended did not see.
    void finishScan()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.generation != m_generation) {
                ::close(it->second.fd);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        ++m_generation;
    }

private:
    struct Entry {
        int fd;
        std::uint64_t generation;
    };
    std::unordered_map<qint32, Entry> m_entries;
    std::size_t m_capacity;
    std::uint64_t m_generation = 0;
};

std::unordered_map<std::string, std::unique_ptr<StatmCache>>& statmCaches()
{
    static std::unordered_map<std::string, std::unique_ptr<StatmCache>> caches;
    return caches;
}

StatmCache& statmCacheFor(const char* root)
{
    auto& cache = statmCaches()[root];
    if (!cache) {
        // A quarter of the descriptor limit at most, and never more than 2048.
        rlimit limit{};
        const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        cache = std::make_unique<StatmCache>(std::size_t(std::min<rlim_t>(soft / 4, 2048)));
    }
    return *cache;
}

} // namespace

std::optional<std::uint64_t> parseStartTime(std::string_view stat)
{
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so the fields
    // are counted from the last ')'. The state is field 3, the start time field 22.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    int field = 2;
    while (!rest.empty()) {
        const size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            break;
        rest.remove_prefix(begin);
        const size_t end = std::min(rest.find(' '), rest.size());
        if (++field == 22) {
            std::string_view token = rest.substr(0, end);
            while (!token.empty() && token.back() == '\n')
                token.remove_suffix(1);
            std::uint64_t value = 0;
            const auto [ptr, ec] =
                std::from_chars(token.data(), token.data() + token.size(), value);
            if (ec != std::errc() || ptr != token.data() + token.size() || token.empty())
                return std::nullopt;
            return value;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> startTimeOf(const char* root, qint32 pid)
{
    std::string path(root);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += "proc";
    const int procFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return std::nullopt;
    const auto start = startTimeAt(procFd, pid);
    ::close(procFd);
    return start;
}

void releaseOpenFiles()
{
    statmCaches().clear();
}

void raiseOpenFileLimit()
{
    // Up to the hard limit, but no further than the cache can use: 8192 gives it 2048.
    constexpr rlim_t wanted = 8192;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

std::vector<HeavyProcess> heavyProcesses(const char* root, std::uint64_t minRssKb)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t kbPerPage = pageSize > 0 ? std::uint64_t(pageSize) / 1024 : 4;
    std::vector<HeavyProcess> result;
    StatmCache& statm = statmCacheFor(root);
    forEachProcess(root, [&](int procFd, qint32 pid) {
        char buffer[128];
        const ssize_t n = statm.read(procFd, pid, buffer, sizeof buffer);
        if (n <= 0)
            return; // gone between the listing and the read, or not ours to read
        // statm: size resident shared ... in pages; the second figure is the resident set.
        const char* p = buffer;
        const char* end = buffer + n;
        std::uint64_t sizePages = 0;
        std::uint64_t residentPages = 0;
        auto r = std::from_chars(p, end, sizePages);
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ')
            return;
        r = std::from_chars(r.ptr + 1, end, residentPages);
        if (r.ec != std::errc())
            return;
        const std::uint64_t rssKb = residentPages * kbPerPage;
        if (rssKb < minRssKb)
            return;
        result.push_back(
            {pid, rssKb, commandPathOf(procFd, pid), startTimeAt(procFd, pid).value_or(0)});
    });
    statm.finishScan();
    // /proc lists in pid order already; sorting keeps that true for any directory.
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return result;
}

std::vector<CommandLine> commandLines(const char* root)
{
    std::vector<CommandLine> result;
    forEachProcess(root, [&](int procFd, qint32 pid) {
        char relative[64];
        std::snprintf(relative, sizeof relative, "%d/cmdline", pid);
        char buffer[8192];
        const ssize_t n = readAt(procFd, relative, buffer, sizeof buffer);
        if (n < 0)
            return;
        QString path = commandPathOf(procFd, pid);
        QString arguments = joinArguments(buffer, size_t(n));
        if (arguments.isEmpty())
            arguments = path;
        result.push_back({pid, startTimeAt(procFd, pid).value_or(0), std::move(path),
                          std::move(arguments), splitArguments(buffer, size_t(n)),
                          linkAt(procFd, pid, "cwd")});
    });
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return result;
}

} // namespace ProcessScanner
