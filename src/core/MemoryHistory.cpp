#include "MemoryHistory.h"

namespace {

double finiteOrGap(std::optional<double> value)
{
    return value && std::isfinite(*value) ? *value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

void MemoryHistory::append(std::optional<double> ramPercent, std::optional<double> swapUsedGB,
                           qint64 atMs)
{
    m_samples[m_next] = {finiteOrGap(ramPercent), finiteOrGap(swapUsedGB), atMs};
    m_next = (m_next + 1) % capacity;
    if (m_size < capacity)
        ++m_size;
}

const MemoryHistory::Sample& MemoryHistory::at(std::size_t index) const
{
    Q_ASSERT(index < m_size);
    const std::size_t oldest = (m_next + capacity - m_size) % capacity;
    return m_samples[(oldest + index) % capacity];
}
