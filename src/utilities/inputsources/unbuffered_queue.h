#pragma once
// A queue without a buffer: a send hands its value straight to a receiver and
// waits until one has taken it. One receiver may wait on several queues at once
// through a ReceiverWakeup.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sonavell::inputsources {

// Tells a receiver that some queue it watches has a sender waiting.
// Thread contract: any thread.
class ReceiverWakeup {
public:
    std::uint64_t generation() const
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }

    void notify()
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_changed.notify_all();
    }

    // Waits until notify() has been called since generation() gave `seen`, or
    // until `stop` is requested.
    void waitPast(std::uint64_t seen, std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, stop, [&] { return m_generation != seen; });
    }

    // As waitPast, giving up after `timeout`; true when notified.
    bool waitPastFor(std::uint64_t seen, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_generation != seen; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::uint64_t m_generation = 0;
};

// Thread contract: every member, any thread.
template<typename T>
class UnbufferedQueue {
public:
    UnbufferedQueue() = default;
    UnbufferedQueue(const UnbufferedQueue&) = delete;
    UnbufferedQueue& operator=(const UnbufferedQueue&) = delete;

    // Waits until a receiver has taken `value`. Returns false, and the value is
    // withdrawn, when `stop` is requested first.
    bool Send(T value, std::stop_token stop = {})
    {
        std::unique_lock lock(m_mutex);
        Handoff handoff{std::move(value)};
        m_waitingSenders.push_back(&handoff);
        m_changed.notify_all();
        if (m_wakeup)
            m_wakeup->notify();
        // Each sender waits on its own condition, so a hand-over wakes only the
        // sender whose value was taken, not every sender in line.
        handoff.takenChanged.wait(lock, stop, [&] { return handoff.taken; });
        if (!handoff.taken)
            std::erase(m_waitingSenders, &handoff);
        return handoff.taken;
    }

    // Waits for a sender and takes its value; nothing when `stop` is requested first.
    std::optional<T> Receive(std::stop_token stop = {})
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait(lock, stop, [&] { return !m_waitingSenders.empty(); }))
            return std::nullopt;
        return takeLocked();
    }

    // As Receive, giving up after `timeout`.
    std::optional<T> ReceiveFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return !m_waitingSenders.empty(); }))
            return std::nullopt;
        return takeLocked();
    }

    // Takes a value only when a sender is already waiting.
    std::optional<T> TryReceive()
    {
        std::lock_guard lock(m_mutex);
        if (m_waitingSenders.empty())
            return std::nullopt;
        return takeLocked();
    }

    // `wakeup` (or none) is notified whenever a sender arrives; it must outlive
    // its registration.
    void setReceiverWakeup(ReceiverWakeup* wakeup)
    {
        std::lock_guard lock(m_mutex);
        m_wakeup = wakeup;
    }

private:
    struct Handoff {
        T value;
        bool taken = false;
        std::condition_variable_any takenChanged;
    };

    T takeLocked()
    {
        Handoff* handoff = m_waitingSenders.front();
        m_waitingSenders.pop_front();
        T value = std::move(handoff->value);
        handoff->taken = true;
        // Notified under the lock: the sender cannot leave (and take its
        // Handoff off the stack) before the lock is released.
        handoff->takenChanged.notify_one();
        return value;
    }

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    // Senders in arrival order; each Handoff lives on its sender's stack.
    std::deque<Handoff*> m_waitingSenders;
    ReceiverWakeup* m_wakeup = nullptr;
};

// Activity counts: one per typed character or click on `klog`, SDK tick amounts
// on `signalChan`.
using ActivityQueue = UnbufferedQueue<std::int64_t>;

} // namespace sonavell::inputsources
