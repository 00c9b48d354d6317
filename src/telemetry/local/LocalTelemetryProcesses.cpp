#include "LocalTelemetry.h"

#include "MemoryRelief.h"
#include "linux/ProcessScanner.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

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
                               double(process.rssKb) / 1024.0, category.icon, category.category});
    }
    std::stable_sort(hogs.begin(), hogs.end(),
                     [](const ProcessHog& a, const ProcessHog& b) { return a.memMB > b.memMB; });
    hogs.resize(std::clamp<qsizetype>(limit, 0, hogs.size()));
    return hogs;
}

bool LocalTelemetry::killProcess(qint32 pid, bool force) const
{
    return ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
}

QStringList LocalTelemetry::killHangingMetalRunners(const char* root) const
{
    const qint32 own = ::getpid();
    QStringList killed;
    for (const ProcessScanner::CommandLine& process : ProcessScanner::commandLines(root)) {
        if (process.pid == own)
            continue;
        const QString c = process.commandPath.toLower();
        const QString a = process.arguments.toLower();
        if (MemoryRelief::isProtected(c, a) || !MemoryRelief::isRunner(c, a))
            continue;
        ::kill(process.pid, SIGTERM);
        const timespec grace{0, 120'000'000};
        ::nanosleep(&grace, nullptr);
        if (::kill(process.pid, 0) == 0)
            ::kill(process.pid, SIGKILL);
        killed.append(lastPathComponent(c)); // reported even when a signal was refused
    }
    return killed;
}
