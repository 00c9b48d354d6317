// The process scan of every tick against spawning ps and reading its output, on this
// machine's process table and again with 1000 extra sleeping processes.
#include "SystemTelemetry.h"

#include <QDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

template <typename Work> Cost measure(int rounds, Work&& work)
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
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("/bin/ps"), const_cast<char*>("-eo"),
                    const_cast<char*>("pid,rss,comm"), const_cast<char*>("--sort=-rss"), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[65536];
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
}

int processCount()
{
    return int(
        QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size());
}

void report(const char* label)
{
    const int processes = processCount();
    volatile qsizetype sink = 0;
    const Cost scan =
        measure(200, [&] { sink = sink + SystemTelemetry::shared().fetchTopProcesses(5).size(); });
    const Cost ps = measure(20, spawnPs);
    std::printf("%s: %d processes\n", label, processes);
    std::printf("  fetchTopProcesses(5): %8.3f ms wall, %8.3f ms CPU, %.2f us CPU per process\n",
                scan.wallMs, scan.cpuMs, scan.cpuMs * 1000 / processes);
    std::printf("  spawn ps and read:    %8.3f ms wall, %8.3f ms CPU (with the child)\n", ps.wallMs,
                ps.cpuMs);
    std::printf("  the scan is %.1fx cheaper in wall time and %.1fx in CPU\n",
                ps.wallMs / scan.wallMs, ps.cpuMs / scan.cpuMs);
}

} // namespace

int main()
{
    report("this machine");

    std::vector<pid_t> sleepers;
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("600"), nullptr};
    for (int i = 0; i < 1000; ++i) {
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0)
            sleepers.push_back(pid);
    }
    report("with 1000 sleeping processes more");
    for (pid_t pid : sleepers)
        ::kill(pid, SIGKILL);
    for (pid_t pid : sleepers)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
