#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The decisions behind the memory-relief operations, as plain functions of plain inputs.
namespace MemoryRelief {

inline constexpr std::size_t pressureBlockBytes = std::size_t(1) << 27; // 128 MB
inline constexpr double pressureBlockMB = 128.0;

// What the pressure step is sized from, in MB. Inactive anonymous memory can only be
// reclaimed into swap, and a limited cgroup kills its members when they outgrow it, so both
// bound the step, not only the inactive memory the kernel reports.
struct PressureFigures {
    double freeMB = 0;
    double availableMB = 0;
    double totalMB = 0;
    double inactiveFileMB = 0;
    double inactiveAnonMB = 0;
    double swapFreeMB = 0;
    std::optional<double> cgroupLimitMB; // the tightest limit over this process's cgroups
    std::optional<double> cgroupRoomMB;  // that limit minus that group's usage
};

// Memory the step must always leave: at least 256 MB and a tenth of the total (of the
// machine, or of the cgroup's limit).
[[nodiscard]] double safetyMarginMB(double totalMB);

// Inactive memory the kernel can really give back: the file pages, and the anonymous ones
// only when free swap can take all of them.
[[nodiscard]] double reclaimableInactiveMB(const PressureFigures& figures);

// Megabytes the step may still take without pushing the machine or this process's cgroup
// under its safety margin; negative when already under it.
[[nodiscard]] double safeRoomMB(const PressureFigures& figures);

// How many 128 MB blocks the pressure step reserves: none with 120 MB reclaimable or less;
// else the free memory plus 60 % of the reclaimable one, capped at 5120 MB, at least one
// block — and never more whole blocks than the safe room holds.
[[nodiscard]] int pressureBlockCount(const PressureFigures& figures);

// Reserves up to `blocks` blocks of fresh memory, writes every page, releases them all;
// returns how many blocks it filled. `mayTouch(bytes)` is asked before each stretch of
// `stretchBytes` is touched; when it says no, or a reservation fails, the step stops there.
int applyMemoryPressure(int blocks, const std::function<bool(std::size_t bytes)>& mayTouch = {},
                        std::size_t stretchBytes = std::size_t(16) << 20);

// The model names of a model server's "/api/ps" reply, or nothing when the reply is not an
// object with a "models" array of objects. Elements without a usable name are left out.
[[nodiscard]] std::optional<QStringList> modelNames(const QByteArray& reply);

// The protected programs, never signalled: our own, editors, terminals, system daemons.
// Both arguments lower-cased: the command path and the whole command line.
[[nodiscard]] bool isProtected(const QString& commandPath, const QString& arguments);

// One process as the runner test sees it.
struct RunnerCandidate {
    QString commandPath;   // the executable's path (argv[0] when it cannot be read)
    QStringList arguments; // argv, argv[0] first
    QString workingDirectory;
};

// What a Python command line runs: the module of `-m name`, or the script, resolved against
// the working directory; both empty for `-c`, standard input or a bare interpreter.
struct PythonTarget {
    QString module;
    QString script;
};
[[nodiscard]] PythonTarget pythonTarget(const QStringList& arguments,
                                        const QString& workingDirectory);

// A GPU runner of a local model or image server: the runner texts are looked for in the
// executable's file name and argv[0]'s file name, never in other arguments (a `vim
// llama-server.log` is not a runner); Python counts only when the top-level package of the
// module it runs is one of the Python workloads, or its script is a known entry point of one
// (a folder named after a workload elsewhere on the path is not enough); ".ollama/runners"
// must be in the executable's path.
[[nodiscard]] bool isRunner(const RunnerCandidate& process);

} // namespace MemoryRelief
