#include "ProcessSignal.h"

#include "ProcessScanner.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace ProcessSignal {

Handle::Handle(Handle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Handle::~Handle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Handle::send(int signal) const
{
    return m_fd >= 0 && ::syscall(SYS_pidfd_send_signal, m_fd, signal, nullptr, 0) == 0;
}

bool Handle::alive() const
{
    return send(0);
}

Opened open(qint32 pid, std::uint64_t startTime)
{
    if (pid <= 0)
        return {};
    // The C library of our oldest target declares these calls without C linkage.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return {};
    Handle handle(fd);
    // Read after the pidfd is open: if the start time still matches now, the pidfd holds
    // that very process (the pid cannot have been handed on while it still ran).
    const std::optional<std::uint64_t> now = ProcessScanner::startTimeOf("/", pid);
    if (!now)
        return {}; // ended in between
    if (startTime == 0 || *now != startTime)
        return {Identity::replaced, std::nullopt};
    return {Identity::same, std::move(handle)};
}

} // namespace ProcessSignal
