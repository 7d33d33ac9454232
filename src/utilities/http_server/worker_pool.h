#pragma once
// Connection workers where there is no epoll set (see connection_server.h).
// The HTTP library serves each connection start to finish on one worker,
// keep-alive included, so a fixed
// pool smaller than the number of open connections leaves the rest waiting
// for a whole connection to end. This pool starts a worker whenever none is
// free, up to a cap, and lets a worker go after it has been idle a while, so
// a quiet service keeps no threads it does not use.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace sonavell::httpserver {

class GrowingWorkerPool final : public httplib::TaskQueue {
public:
    GrowingWorkerPool(std::size_t maxWorkers, std::chrono::milliseconds idleLimit);
    ~GrowingWorkerPool() override;

    // Thread contract: the server's accepting thread (any thread in tests).
    void enqueue(std::function<void()> job) override;
    // Runs the queued jobs to their end and joins every worker.
    // Thread contract: any thread but a worker; once.
    void shutdown() override;

    // Thread contract: any thread.
    std::size_t workers() const;

private:
    void work();
    void joinFinishedLocked(std::vector<std::thread>& out);

    const std::size_t m_maxWorkers;
    const std::chrono::milliseconds m_idleLimit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_finished; // workers that left, to be joined
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

} // namespace sonavell::httpserver
