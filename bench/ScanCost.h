#pragma once

// What the process scan of a tick costs beside spawning ps, and a way to make the process
// table as large as a figure asks for.
#include <sys/types.h>
#include <vector>

namespace ScanCost {

struct Figures {
    int processes = 0;
    double scanWallMs = 0;
    double scanCpuMs = 0;
    double psWallMs = 0;
    double psCpuMs = 0; // with the child

    [[nodiscard]] double cpuPerProcessUs() const { return scanCpuMs * 1000 / processes; }
    [[nodiscard]] double cpuRatio() const { return psCpuMs / scanCpuMs; }
    [[nodiscard]] double wallRatio() const { return psWallMs / scanWallMs; }
};

// The processes of this machine (all users).
[[nodiscard]] int processCount();

// Measures fetchTopProcesses(5) in this process against spawning ps and reading it to the end.
[[nodiscard]] Figures measure();
void print(const char* label, const Figures& figures);

// Sleeping children that bring the process table up to a size; killed and reaped when it goes.
class Sleepers {
public:
    Sleepers() = default;
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;
    ~Sleepers() { clear(); }

    // Adds sleepers until the machine has `total` processes (none when it has as many).
    void topUpTo(int total);
    void clear();

private:
    std::vector<pid_t> m_pids;
};

} // namespace ScanCost
