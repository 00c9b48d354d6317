#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>

// Signals one process, never whoever holds its pid now. A pid is reused once its process has
// ended, so a pid taken from a scan seconds ago may name another program at the click. The
// process is held through a pidfd, checked by its start time, and signalled through the pidfd.
namespace ProcessSignal {

enum class Identity {
    same,     // still the process that was listed
    replaced, // the pid now belongs to another process (or the listed start is unknown)
    gone,     // no process has that pid, or it cannot be opened
};

struct Opened;

class Handle final {
public:
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();

    // True when the signal was delivered to the held process.
    [[nodiscard]] bool send(int signal) const;
    // True while the held process exists (a zombie still counts).
    [[nodiscard]] bool alive() const;

private:
    friend Opened open(qint32 pid, std::uint64_t startTime);
    explicit Handle(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

struct Opened {
    Identity identity = Identity::gone;
    std::optional<Handle> handle; // present exactly when identity is `same`
};

// The process `pid` if it is still the one that started at `startTime` (clock ticks after
// boot, as its /proc/PID/stat says); a start time of 0 is never confirmed.
[[nodiscard]] Opened open(qint32 pid, std::uint64_t startTime);

} // namespace ProcessSignal
