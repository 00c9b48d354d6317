/*
 * Ranks the memory-heavy processes a scan finds and signals processes by pid. The start time
 * carried in each scan result links the two halves: a signal goes out only through a handle that
 * ProcessSignal::open matched to that start time. Listing filters, sorts and then cuts. Runner
 * clean-up scans command lines, asks MemoryRelief which ones qualify, and ends them one after
 * another.
 */
#include "LocalTelemetry.h"

#include "MemoryRelief.h"
#include "linux/ProcessScanner.h"
#include "linux/ProcessSignal.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is returned.
QString lastPathComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

QList<ProcessHog> LocalTelemetry::fetchTopProcesses(int limit, const char* root) const
{
    constexpr std::uint64_t thresholdKb = 40 * 1024; // 40.0 MB is listed
    const auto heavy = ProcessScanner::heavyProcesses(root, thresholdKb);
    QList<ProcessHog> hogs;
    hogs.reserve(qsizetype(heavy.size()));
    for (const ProcessScanner::HeavyProcess& process : heavy) {
        const QString name = lastPathComponent(process.commandPath);
        const ProcessCategory category = ProcessClassifier::categorize(process.commandPath, name);
        hogs.append(ProcessHog{process.pid, name, category.displayName,
                               double(process.rssKb) / 1024.0, category.icon, category.category,
                               process.startTime});
    }
    // Sorting must come before the cut below, or heavy processes late in the scan would be lost.
    std::stable_sort(hogs.begin(), hogs.end(),
                     [](const ProcessHog& a, const ProcessHog& b) { return a.memMB > b.memMB; });
    // The upper bound keeps resize from adding blank entries when fewer were found: limit 10 with
    // 3 hogs leaves 3. A negative limit yields an empty list.
    hogs.resize(std::clamp<qsizetype>(limit, 0, hogs.size()));
    return hogs;
}

void LocalTelemetry::releaseProcessScan() const
{
    ProcessScanner::releaseOpenFiles();
}

void LocalTelemetry::raiseOpenFileLimit()
{
    ProcessScanner::raiseOpenFileLimit();
}

KillOutcome LocalTelemetry::killProcess(qint32 pid, bool force, std::uint64_t startTime) const
{
    const ProcessSignal::Opened process = ProcessSignal::open(pid, startTime);
    switch (process.identity) {
    case ProcessSignal::Identity::gone:
        return KillOutcome::failed;
    case ProcessSignal::Identity::replaced:
        return KillOutcome::alreadyEnded;
    case ProcessSignal::Identity::same:
        break;
    }
    // Only an identity of same reaches this line; the handle is not touched for the other two.
    return process.handle->send(force ? SIGKILL : SIGTERM) ? KillOutcome::delivered
                                                           : KillOutcome::failed;
}

QStringList LocalTelemetry::killHangingMetalRunners(const char* root,
                                                    const std::atomic<bool>* stop) const
{
    const qint32 own = ::getpid();
    QStringList killed;
    for (const ProcessScanner::CommandLine& process : ProcessScanner::commandLines(root)) {
        if (stop && stop->load())
            break;
        if (process.pid == own)
            continue;
        const QString c = process.commandPath.toLower();
        const QString a = process.arguments.toLower();
        // isProtected compares against lower-case texts, while isRunner lowers what it needs
        // itself and so gets the original spelling.
        if (MemoryRelief::isProtected(c, a) ||
            !MemoryRelief::isRunner({process.commandPath, process.argv, process.workingDirectory}))
            continue;
        // Held through a pidfd from the check to the KILL, so a pid handed on in between is
        // never signalled; a process that is no longer the scanned one is left alone.
        const ProcessSignal::Opened runner = ProcessSignal::open(process.pid, process.startTime);
        if (runner.identity != ProcessSignal::Identity::same || !runner.handle->send(SIGTERM))
            continue;
        // 120,000,000 ns is the 120 ms grace, spent per signalled runner: five of them take about
        // 0.6 s.
        const timespec grace{0, 120'000'000};
        ::nanosleep(&grace, nullptr);
        if (runner.handle->alive())
            (void)runner.handle->send(SIGKILL);
        killed.append(lastPathComponent(c));
    }
    return killed;
}
