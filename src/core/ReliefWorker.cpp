/*
 * Keeps one process-wide record of the detached workers: a count under a mutex and a separate
 * atomic stop flag. Each started() needs one matching finished(), which wakes waitForIdle();
 * requestStop() raises the flag and waits for nothing.
 */
#include "ReliefWorker.h"

#include <condition_variable>
#include <mutex>

namespace ReliefWorker {

namespace {

struct Workers {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

// Never destroyed: a worker left behind at exit may still reach it.
Workers& workers()
{
    static Workers* const instance = new Workers;
    return *instance;
}

} // namespace

const std::atomic<bool>& stopFlag()
{
    return workers().stop;
}

void started()
{
    Workers& w = workers();
    const std::lock_guard lock(w.mutex);
    ++w.running;
}

void finished()
{
    Workers& w = workers();
    const std::lock_guard lock(w.mutex);
    --w.running;
    w.idle.notify_all();
}

void requestStop()
{
    workers().stop = true;
}

bool waitForIdle(std::chrono::milliseconds grace)
{
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    // The predicate is tested before sleeping, so with no worker running this returns true at
    // once, even for a grace of zero.
    return w.idle.wait_for(lock, grace, [&w] { return w.running == 0; });
}

} // namespace ReliefWorker
