#pragma once
// A value that threads replace and read whole: a reader sees the old or the
// new value, never a mix. For texts and shared references of App.

#include <mutex>
#include <utility>

namespace sonavell::app {

template<typename T>
class AtomicValue {
public:
    AtomicValue() = default;
    explicit AtomicValue(T initial)
        : m_value(std::move(initial))
    {
    }

    // Any thread.
    T load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Any thread.
    void store(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace sonavell::app
