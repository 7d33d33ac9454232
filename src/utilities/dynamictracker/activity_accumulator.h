#pragma once
// The activity count of the tracker's current tick. Many tasks add to it while
// the tracking task takes the whole count and starts a new one; both are single
// atomic operations, so no count is lost or counted twice.

#include <atomic>
#include <cstdint>

namespace sonavell::dynamictracker {

class ActivityAccumulator {
public:
    // Any thread. Wraps around in two's complement (amounts may be negative).
    void add(std::int64_t amount) { m_count.fetch_add(amount, std::memory_order_relaxed); }

    // Tracking task (and Stop). Returns the count so far and restarts it at 0.
    std::int64_t takeAndReset() { return m_count.exchange(0, std::memory_order_relaxed); }

    // Any thread. The count so far, for observers; it may change at once.
    std::int64_t peek() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> m_count{0};
};

} // namespace sonavell::dynamictracker
