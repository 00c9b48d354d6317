#pragma once

#include <QFuture>
#include <QPromise>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

// Runs the relief's blocking work (flush, pressure step, runner sweep) on threads of its own
// that quitting never joins: the app asks them to stop, gives them a moment to free what they
// hold, and ends without them if they have not (a flush may wait on hung storage).
namespace ReliefWorker {

// What every worker looks at between its steps; true once the app quits.
[[nodiscard]] const std::atomic<bool>& stopFlag();

// Bookkeeping of the running workers (used by run()).
void started();
void finished();

// Starts `work(stopFlag())` on a thread of its own; the future gets its result.
template <typename Work> [[nodiscard]] auto run(Work work) -> QFuture<decltype(work(stopFlag()))>
{
    using Result = decltype(work(stopFlag()));
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    promise.start();
    started();
    std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
        {
            // Moved in here so that nothing of the job is left to destroy once it counts as
            // finished: the app may be ending by then.
            QPromise<Result> done = std::move(promise);
            Work job = std::move(work);
            done.addResult(job(stopFlag()));
            done.finish();
        }
        finished();
    }).detach();
    return future;
}

// Asks every worker to stop, now and for any started later.
void requestStop();

// Waits up to `grace` for the running workers to end; true when none runs.
[[nodiscard]] bool waitForIdle(std::chrono::milliseconds grace);

} // namespace ReliefWorker
