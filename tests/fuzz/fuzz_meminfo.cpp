// The memory files of /proc as the app and the server agent read them: meminfo, ZFS's
// arcstats and the memory pressure file. Whatever they hold, no parser may crash, and what
// they return must hold together.
//
// Input: meminfo text, a NUL byte, then arcstats text (without a NUL byte all of it is
// meminfo). The pressure parser reads each part.
#include "AgentStats.h"
#include "FuzzRequire.h"
#include "MemoryPressure.h"
#include "ZfsArcStats.h"
#include "linux/MemoryReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// A text that does not parse is acceptable and checks nothing; only a returned reading has to be
// in range.
void checkPressure(std::string_view text)
{
    if (const auto stalls = MemoryPressure::parse(text)) {
        require(std::isfinite(stalls->someAvg10) && stalls->someAvg10 >= 0 &&
                    stalls->someAvg10 <= 100,
                "some avg10 outside 0..100");
        // No separate finite check is needed: comparisons with NaN are false, and infinity exceeds
        // 100.
        if (stalls->fullAvg10)
            require(*stalls->fullAvg10 >= 0 && *stalls->fullAvg10 <= 100,
                    "full avg10 outside 0..100");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view meminfo = input.substr(0, split);
    // Without a NUL, split is npos and split + 1 would wrap to 0, handing the whole input to the
    // ARC parser as well.
    const std::string_view arcstats =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    // Stays 0 when the arcstats part does not parse, so the cache step below then has nothing to
    // add.
    std::uint64_t shrinkable = 0;
    if (const auto arc = ZfsArcStats::parse(arcstats)) {
        shrinkable = ZfsArcStats::shrinkableBytes(*arc);
        require(shrinkable <= arc->sizeBytes, "more to shrink than the ARC holds");
        // The values are unsigned. Size 8 and minimum 2 allow 6 or 0; with size 2 and minimum 8
        // the subtraction wraps above the size, which the check before rules out, leaving 0.
        require(shrinkable == 0 || shrinkable == arc->sizeBytes - arc->minBytes,
                "shrinkable is not size - c_min");
    }
    checkPressure(meminfo);
    checkPressure(arcstats);

    MemoryReader::MeminfoFields fields = MemoryReader::parseMeminfo(meminfo);
    // Copied first because addReclaimableCache changes fields in place.
    const auto availableBefore = fields.memAvailable;
    MemoryReader::addReclaimableCache(fields, shrinkable);
    if (fields.memTotal && availableBefore) {
        require(*fields.memAvailable >= *availableBefore, "the cache made less memory available");
        // The input may already claim more available than total. With total 100 and available 120,
        // the limit is 120, so adding cache may not raise it further.
        require(*fields.memAvailable <= std::max(*fields.memTotal, *availableBefore),
                "more available than the total");
    }
    for (const std::uint64_t pageSize : {std::uint64_t(4096), std::uint64_t(65536)}) {
        if (const auto vm = MemoryReader::vmCounters(fields, pageSize)) {
            // Recomputed from the fields after the cache was added, with 0 where available exceeds
            // total, and rounded down once. A use of 70000 gives 17 pages of 4096 but 1 of 65536,
            // and the three parts must add up to exactly that.
            const std::uint64_t used =
                (*fields.memTotal > *fields.memAvailable ? *fields.memTotal - *fields.memAvailable
                                                         : 0) /
                pageSize;
            require(vm->activePages + vm->wirePages + vm->compressorPages == used,
                    "the split of used memory lost pages");
        }
    }
    if (const auto swap = MemoryReader::swapUsage(fields))
        require(swap->usedBytes <= swap->totalBytes, "more swap used than there is");

    if (const auto ram = AgentStats::parseMeminfo(meminfo, arcstats)) {
        require(ram->totalMb > 0, "the agent reported no memory");
        const auto withoutArc = AgentStats::parseMeminfo(meminfo);
        require(withoutArc.has_value(), "the ARC made a reading out of none");
        // Huge inputs may overflow to infinity or NaN, and a comparison with NaN is false, which
        // would report a break where there is no order to check.
        if (std::isfinite(ram->usedMb) && std::isfinite(withoutArc->usedMb))
            require(ram->usedMb <= withoutArc->usedMb, "the agent's ARC made more memory used");
    }
    return 0;
}
