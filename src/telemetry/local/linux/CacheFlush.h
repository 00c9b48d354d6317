#pragma once

#include <atomic>

// The cache flush of the relief: write back dirty pages (sync) and drop the clean caches where
// we may. Both can hang for as long as a storage device or a network mount does, so they run
// in a child process that the caller stops waiting for when asked to.
namespace CacheFlush {

enum class Outcome {
    done,    // the child ended
    stopped, // `stop` became true first: the child was killed and left behind
    failed,  // no child could be started
};

// sync(), then "1" written to `dropCachesPath` when that opens for writing (the kernel's knob
// only opens so for root; nullptr: sync only). Waits for the child, looking at `stop` every
// few milliseconds. A child still running when the calling thread or the process ends is
// killed by the kernel.
Outcome run(const char* dropCachesPath, const std::atomic<bool>* stop = nullptr);

} // namespace CacheFlush
