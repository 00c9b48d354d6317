#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Walks `<root>/proc` directly (no `ps`): this runs on the GUI thread at every tick.
namespace ProcessScanner {

struct HeavyProcess {
    qint32 pid = 0;
    std::uint64_t rssKb = 0;
    QString commandPath;
};

// Processes resident at or above `minRssKb`, in the kernel's listing order. The command path
// is the executable's link (without " (deleted)"), else argv[0], else the short name; it is
// only looked up for the processes that pass the threshold.
[[nodiscard]] std::vector<HeavyProcess> heavyProcesses(const char* root, std::uint64_t minRssKb);

struct CommandLine {
    qint32 pid = 0;
    QString commandPath;
    QString arguments; // argv joined by spaces
};

// Every process with its command path and full command line.
[[nodiscard]] std::vector<CommandLine> commandLines(const char* root);

} // namespace ProcessScanner
