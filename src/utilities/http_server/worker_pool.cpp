#include "utilities/http_server/worker_pool.h"

namespace sonavell::httpserver {

GrowingWorkerPool::GrowingWorkerPool(std::size_t maxWorkers, std::chrono::milliseconds idleLimit)
    : m_maxWorkers(std::max<std::size_t>(maxWorkers, 1))
    , m_idleLimit(idleLimit)
{
}

GrowingWorkerPool::~GrowingWorkerPool()
{
    shutdown();
}

void GrowingWorkerPool::joinFinishedLocked(std::vector<std::thread>& out)
{
    for (auto id : m_finished) {
        auto found = m_threads.find(id);
        out.push_back(std::move(found->second));
        m_threads.erase(found);
    }
    m_finished.clear();
}

void GrowingWorkerPool::enqueue(std::function<void()> job)
{
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        m_jobs.push_back(std::move(job));
        joinFinishedLocked(finished);
        // A worker that is idle now takes the job; otherwise one more starts,
        // unless the cap is reached and the job waits for a worker to free.
        if (m_idle >= m_jobs.size() || m_threads.size() >= m_maxWorkers) {
            m_wake.notify_one();
        } else {
            std::thread worker([this] { work(); });
            auto id = worker.get_id();
            m_threads.emplace(id, std::move(worker));
        }
    }
    // Threads that already left their loop end at once.
    for (auto& thread : finished)
        thread.join();
}

void GrowingWorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            ++m_idle;
            bool woken = m_wake.wait_for(lock, m_idleLimit, [&] { return m_shutdown || !m_jobs.empty(); });
            --m_idle;
            if (!woken || (m_shutdown && m_jobs.empty())) {
                // Idle too long, or done: leave, and let the next enqueue or
                // the shutdown join this thread.
                if (!m_shutdown)
                    m_finished.push_back(std::this_thread::get_id());
                return;
            }
        }
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void GrowingWorkerPool::shutdown()
{
    std::map<std::thread::id, std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        threads.swap(m_threads);
        m_finished.clear();
    }
    m_wake.notify_all();
    for (auto& [id, thread] : threads)
        thread.join();
}

std::size_t GrowingWorkerPool::workers() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.size() - m_finished.size();
}

} // namespace sonavell::httpserver
