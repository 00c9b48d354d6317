#include "CacheFlush.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CacheFlush {

namespace {

// Runs in the forked child of a threaded program: only async-signal-safe calls.
[[noreturn]] void flushInChild(const char* dropCachesPath, pid_t parent)
{
    // The child must not outlive the thread that waits for it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(1);
    ::sync();
    if (dropCachesPath) {
        const int fd = ::open(dropCachesPath, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, "1", 1);
            ::close(fd);
        }
    }
    ::_exit(0);
}

bool reaped(pid_t child, int flags)
{
    for (;;) {
        const pid_t got = ::waitpid(child, nullptr, flags);
        if (got == child)
            return true;
        if (got == -1 && errno == EINTR)
            continue;
        // 0: still running; -1 otherwise: not ours to wait for any more (someone reaped it).
        return got == -1;
    }
}

} // namespace

Outcome run(const char* dropCachesPath, const std::atomic<bool>* stop)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return Outcome::failed;
    if (child == 0)
        flushInChild(dropCachesPath, parent);

    const timespec pause{0, 20'000'000};
    while (!reaped(child, WNOHANG)) {
        if (stop && stop->load()) {
            // Quitting: a child stuck in the kernel dies once the call returns; we do not wait.
            ::kill(child, SIGKILL);
            for (int i = 0; i < 5 && !reaped(child, WNOHANG); ++i)
                ::nanosleep(&pause, nullptr);
            return Outcome::stopped;
        }
        ::nanosleep(&pause, nullptr);
    }
    return Outcome::done;
}

} // namespace CacheFlush
