#pragma once

#include <QtGlobal>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

// The last 15 minutes of RAM percent and swap in use, one sample per 4 s tick, in a fixed
// ring: appending never allocates, and the oldest sample makes room for the newest. A tick
// whose reading failed is kept as a gap (not a number), never as a zero.
class MemoryHistory final {
public:
    static constexpr std::size_t capacity = 225; // 15 min of 4 s ticks

    struct Sample {
        double ramPercent = std::numeric_limits<double>::quiet_NaN();
        double swapUsedGB = std::numeric_limits<double>::quiet_NaN();
        qint64 atMs = 0; // a monotonic clock, milliseconds

        [[nodiscard]] bool hasRam() const { return std::isfinite(ramPercent); }
        [[nodiscard]] bool hasSwap() const { return std::isfinite(swapUsedGB); }
    };

    void append(std::optional<double> ramPercent, std::optional<double> swapUsedGB, qint64 atMs);
    void clear() { m_size = 0; }

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    // 0 is the oldest sample kept, size() - 1 the newest.
    [[nodiscard]] const Sample& at(std::size_t index) const;
    [[nodiscard]] const Sample& newest() const { return at(m_size - 1); }

private:
    std::array<Sample, capacity> m_samples{};
    std::size_t m_next = 0; // where the next sample goes
    std::size_t m_size = 0;
};
