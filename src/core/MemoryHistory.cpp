/*
 * Keeps timed RAM and swap readings in a fixed ring described by the next write slot and a count,
 * from which the oldest slot is worked out. Putting earlier samples in front empties the ring and
 * replays old and kept samples through the normal append, so wrapping is handled in one place. A
 * pending flag carries the gap mark over to the next append.
 */
#include "MemoryHistory.h"

#include <algorithm>

namespace {

double finiteOrGap(std::optional<double> value)
{
    return value && std::isfinite(*value) ? *value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

void MemoryHistory::append(std::optional<double> ramPercent, std::optional<double> swapUsedGB,
                           qint64 atMs)
{
    // The newest sample must be read before the slot moves on. A step of exactly 12000 ms is no
    // gap, 12001 ms is.
    const bool afterGap = m_gapPending || (m_size > 0 && atMs - newest().atMs > longestStepMs);
    m_samples[m_next] = {finiteOrGap(ramPercent), finiteOrGap(swapUsedGB), atMs, afterGap};
    m_gapPending = false;
    m_next = (m_next + 1) % capacity;
    if (m_size < capacity)
        ++m_size;
}

void MemoryHistory::prepend(const std::vector<Sample>& older)
{
    std::vector<Sample> kept;
    kept.reserve(m_size);
    for (std::size_t i = 0; i < m_size; ++i)
        kept.push_back(at(i));
    const qint64 before = kept.empty() ? std::numeric_limits<qint64>::max() : kept.front().atMs;
    std::vector<Sample> earlier;
    for (const Sample& sample : older) {
        if (sample.atMs < before && (earlier.empty() || sample.atMs >= earlier.back().atMs))
            earlier.push_back(sample);
    }
    if (earlier.empty())
        return;
    // With 220 samples kept there is room for 5, so of 8 earlier ones the oldest 3 are skipped.
    const std::size_t room = capacity - std::min(capacity, kept.size());
    const std::size_t skip = earlier.size() > room ? earlier.size() - room : 0;
    if (skip == earlier.size())
        return; // the ring is full of newer samples

    clear();
    for (std::size_t i = skip; i < earlier.size(); ++i) {
        const Sample& s = earlier[i];
        append(s.hasRam() ? std::optional(s.ramPercent) : std::nullopt,
               s.hasSwap() ? std::optional(s.swapUsedGB) : std::nullopt, s.atMs);
        // The write slot has already moved on, so the sample is one behind it; adding the capacity
        // keeps the unsigned subtraction from wrapping at slot 0.
        m_samples[(m_next + capacity - 1) % capacity].afterGap = s.afterGap;
    }
    // With nothing kept, the flag stays set for the next live sample.
    m_gapPending = true;
    for (const Sample& s : kept) {
        append(s.hasRam() ? std::optional(s.ramPercent) : std::nullopt,
               s.hasSwap() ? std::optional(s.swapUsedGB) : std::nullopt, s.atMs);
        m_samples[(m_next + capacity - 1) % capacity].afterGap |= s.afterGap;
    }
}

const MemoryHistory::Sample& MemoryHistory::at(std::size_t index) const
{
    Q_ASSERT(index < m_size);
    const std::size_t oldest = (m_next + capacity - m_size) % capacity;
    return m_samples[(oldest + index) % capacity];
}
