#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Walks `<root>/proc` directly (no `ps`): this runs on the GUI thread at every tick.
namespace ProcessScanner {

struct HeavyProcess {
    qint32 pid = 0;
    std::uint64_t rssKb = 0;
    QString commandPath;
    std::uint64_t startTime = 0; // clock ticks after boot; 0 when it could not be read
};

// Processes resident at or above `minRssKb`, in the kernel's listing order. The command path
// is the executable's link (without " (deleted)"), else argv[0], else the short name; it is
// only looked up for the processes that pass the threshold.
[[nodiscard]] std::vector<HeavyProcess> heavyProcesses(const char* root, std::uint64_t minRssKb);

// The scan keeps the statm files of the processes it saw open, so that the next scan reads
// each with one system call. This closes them all (the next scan opens them again).
void releaseOpenFiles();

// Raises this process's soft limit of open files towards the hard one, so that the scan can
// keep the files of a large process table open. Call it before the first scan.
void raiseOpenFileLimit();

struct CommandLine {
    qint32 pid = 0;
    std::uint64_t startTime = 0; // 0 when it could not be read
    QString commandPath;
    QString arguments;        // argv joined by spaces
    QStringList argv;         // argv as the process was started (argv[0] first)
    QString workingDirectory; // empty when it cannot be read
};

// When a process started, in clock ticks after boot: the 22nd field of its /proc/PID/stat
// text. Together with the pid it names one process: a pid can be reused, this pair cannot.
[[nodiscard]] std::optional<std::uint64_t> parseStartTime(std::string_view stat);

// The start time of `pid` read from `<root>/proc/PID/stat`.
[[nodiscard]] std::optional<std::uint64_t> startTimeOf(const char* root, qint32 pid);

// Every process with its command path, full command line and working directory.
[[nodiscard]] std::vector<CommandLine> commandLines(const char* root);

} // namespace ProcessScanner
