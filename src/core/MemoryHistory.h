#pragma once

#include <QtGlobal>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

// The last 15 minutes of RAM percent and swap in use, one sample per 4 s tick, in a fixed
// ring: appending never allocates, and the oldest sample makes room for the newest. A tick
// whose reading failed is kept as a gap (not a number), never as a zero. Samples of an earlier
// run can be put in front of the ring at start; the first sample after them is marked, so the
// time the program was not running is not drawn as if it had been measured; a long pause
// between two samples is marked the same way.
class MemoryHistory final {
public:
    static constexpr std::size_t capacity = 225; // 15 min of 4 s ticks
    static constexpr qint64 spanMs = 15 * 60 * 1000;
    // Samples further apart than three ticks were not taken one after the other: the machine
    // slept or the program was held up, and the time between is marked as a gap too.
    static constexpr qint64 longestStepMs = 3 * 4000;

    struct Sample {
        double ramPercent = std::numeric_limits<double>::quiet_NaN();
        double swapUsedGB = std::numeric_limits<double>::quiet_NaN();
        qint64 atMs = 0; // a monotonic clock, milliseconds
        // The program was not running (or not sampling) between the previous sample and this.
        bool afterGap = false;

        [[nodiscard]] bool hasRam() const { return std::isfinite(ramPercent); }
        [[nodiscard]] bool hasSwap() const { return std::isfinite(swapUsedGB); }
    };

    void append(std::optional<double> ramPercent, std::optional<double> swapUsedGB, qint64 atMs);
    void clear()
    {
        m_size = 0;
        m_next = 0;
        m_gapPending = false;
    }
    // Puts the samples of an earlier run (oldest first, on the same clock) before the ones
    // kept; the first sample after them is marked as following a gap. Samples that would not
    // come before the ones kept, or that would not fit, are left out.
    void prepend(const std::vector<Sample>& older);

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    // 0 is the oldest sample kept, size() - 1 the newest.
    [[nodiscard]] const Sample& at(std::size_t index) const;
    [[nodiscard]] const Sample& newest() const { return at(m_size - 1); }

private:
    std::array<Sample, capacity> m_samples{};
    std::size_t m_next = 0; // where the next sample goes
    std::size_t m_size = 0;
    bool m_gapPending = false; // the next sample appended follows a gap
};
