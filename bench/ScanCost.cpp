/*
 * Times two ways of listing the machine's processes, the telemetry scan inside this process and a
 * spawned ps, and prints them side by side. measure() counts the processes, runs one scan to warm
 * up, then passes each way through cost(), which averages wall and CPU time over its rounds. The
 * CPU figure includes reaped children, so each ps must be waited for before its round ends.
 * Sleepers can pad the process table beforehand; it holds the pids it started until clear() kills
 * and reaps them.
 */
#include "ScanCost.h"

#include "SystemTelemetry.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ScanCost {
namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Cost {
    double wallMs = 0;
    double cpuMs = 0; // ours plus our children's
};

// rounds is a divisor and must be above zero. With 20 rounds that take 0.05 s together, the result
// is 2.5 ms a round.
template <typename Work> Cost cost(int rounds, Work&& work)
{
    const double wall0 = wallSeconds();
    const double cpu0 = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
    for (int i = 0; i < rounds; ++i)
        work();
    const double cpu1 = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
    return {(wallSeconds() - wall0) * 1000 / rounds, (cpu1 - cpu0) * 1000 / rounds};
}

void spawnPs()
{
    int out[2];
    if (::pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("/bin/ps"), const_cast<char*>("-eo"),
                    const_cast<char*>("pid,rss,comm"), const_cast<char*>("--sort=-rss"), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[65536];
    // The output is thrown away, but ps has to be drained or it could block on a full pipe. End of
    // file arrives once no write end is open, hence the parent closes its own first; after a
    // failed spawn the loop ends at once.
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    // Reaping also adds the CPU time of ps to RUSAGE_CHILDREN, where cost() picks it up.
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
}

} // namespace

int processCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            // Process directories are named by pid, which has no leading zero; other entries such
            // as "meminfo" start with a letter.
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

Figures measure()
{
    Figures figures;
    figures.processes = processCount();
    // Volatile, so the scans' results count as used and the calls stay in the loop.
    volatile qsizetype sink = 0;
    // The first scan opens what later ones keep open; a tick is one of the later ones.
    sink = sink + SystemTelemetry::shared().fetchTopProcesses(5).size();
    const Cost scan =
        cost(200, [&] { sink = sink + SystemTelemetry::shared().fetchTopProcesses(5).size(); });
    const Cost ps = cost(20, spawnPs);
    figures.scanWallMs = scan.wallMs;
    figures.scanCpuMs = scan.cpuMs;
    figures.psWallMs = ps.wallMs;
    figures.psCpuMs = ps.cpuMs;
    return figures;
}

void print(const char* label, const Figures& f)
{
    std::printf("%s: %d processes\n", label, f.processes);
    std::printf("  fetchTopProcesses(5): %8.3f ms wall, %8.3f ms CPU, %.2f us CPU per process\n",
                f.scanWallMs, f.scanCpuMs, f.cpuPerProcessUs());
    std::printf("  spawn ps and read:    %8.3f ms wall, %8.3f ms CPU (with the child)\n",
                f.psWallMs, f.psCpuMs);
    std::printf("  the scan is %.1fx cheaper in wall time and %.1fx in CPU\n", f.wallRatio(),
                f.cpuRatio());
}

void Sleepers::topUpTo(int total)
{
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("3600"), nullptr};
    // The table is counted once: with 320 processes and a total of 500, 180 sleepers are started.
    // Earlier sleepers are in that count already.
    for (int missing = total - processCount(); missing > 0; --missing) {
        pid_t pid = 0;
        // The first failed spawn ends the filling, so the table can stay smaller than asked.
        if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0)
            break;
        m_pids.push_back(pid);
    }
}

void Sleepers::clear()
{
    // All are killed before the first wait, so they end side by side. An unreaped child keeps its
    // pid, so no signal can reach a reused one.
    for (pid_t pid : m_pids)
        ::kill(pid, SIGKILL);
    for (pid_t pid : m_pids)
        ::waitpid(pid, nullptr, 0);
    // Forgetting the pids lets the destructor call this again after an explicit clear().
    m_pids.clear();
}

} // namespace ScanCost
