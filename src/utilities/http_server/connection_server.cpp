#include "utilities/http_server/connection_server.h"

#include "utilities/http_server/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__linux__)
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace sonavell::httpserver {

namespace {

// Without the epoll set: a worker per open connection, up to this many.
constexpr std::size_t kMaxConnectionWorkers = 256;
constexpr std::chrono::seconds kIdleWorkerLimit{10};

} // namespace

#if defined(__linux__)

namespace {

constexpr unsigned kWorkersPerCore = 2;
// How long the sweeping worker waits in the epoll set before it looks
// whether idle connections have outlived the keep-alive time. The other
// lasting workers wait until a connection is ready or the server stops: a
// program that runs for hours beside other work must not wake every worker
// of every server twenty times a second to find nothing to do.
constexpr auto kIdleSweepInterval = std::chrono::milliseconds(250);
// How long an extra worker waits each time, and how many empty waits in a
// row make it leave.
constexpr int kWaitSliceMs = 50;
constexpr int kExtraWorkerIdleSlices = 40;
// The epoll entry of the stop signal; connections count from 1.
constexpr std::uint64_t kStopEntry = 0;

} // namespace

// The library's task queue for this server: the accepting thread hands each
// new connection to the epoll set, and the workers serve connections from it.
class ConnectionServer::ReadyConnections final : public httplib::TaskQueue {
public:
    explicit ReadyConnections(ConnectionServer& server)
        : m_server(server)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        , m_stopSignal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Level-triggered and never read: once signalled it wakes every
        // worker, those waiting now and any that waits later.
        epoll_event stop{};
        stop.events = EPOLLIN;
        stop.data.u64 = kStopEntry;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stopSignal, &stop);
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::lock_guard lock(m_mutex);
        startWorkerLocked(Worker::Sweeping);
        for (unsigned i = 1; i < cores * kWorkersPerCore; ++i)
            startWorkerLocked(Worker::Lasting);
    }

    ~ReadyConnections() override
    {
        shutdown();
        ::close(m_stopSignal);
        ::close(m_epoll);
    }

    // The library's accepting thread runs each job at once: the job only
    // adds the connection to the set (see process_and_close_socket).
    void enqueue(std::function<void()> job) override { job(); }

    // Thread contract: the accepting thread (any thread but a worker).
    void add(socket_t sock)
    {
        auto connection = std::make_unique<Connection>();
        connection->stream = m_server.openStream(sock);
        connection->stream->setBeforeWaiting([this] { ensureAFreeWorker(); });
        connection->requestsLeft = m_server.keep_alive_max_count_;
        connection->idleSince = std::chrono::steady_clock::now();
        std::uint64_t id = 0;
        {
            std::lock_guard lock(m_mutex);
            id = ++m_lastId;
            m_connections.emplace(id, std::move(connection));
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.u64 = id;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, sock, &event) != 0)
            closeConnection(id);
    }

    // Serves what is under way, then closes every connection and joins every
    // worker. Thread contract: the accepting thread, once the server stops.
    void shutdown() override
    {
        std::map<std::thread::id, std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            // Under the lock: no worker starts another once the list to join
            // is taken.
            m_stop = true;
            threads.swap(m_threads);
            m_finished.clear();
        }
        std::uint64_t one = 1;
        (void)!::write(m_stopSignal, &one, sizeof one);
        for (auto& [id, thread] : threads)
            thread.join();
        std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> left;
        {
            std::lock_guard lock(m_mutex);
            left.swap(m_connections);
        }
        for (auto& [id, connection] : left)
            httpserver::closeConnection(connection->stream->socket());
    }

private:
    struct Connection {
        std::unique_ptr<ConnectionStream> stream;
        std::size_t requestsLeft = 0;
        std::chrono::steady_clock::time_point idleSince;
        // Waiting in the epoll set (a worker serving it clears this).
        bool waiting = true;
    };
    // One lasting worker also sweeps idle connections; extra workers are
    // started while the others are busy and leave once idle.
    enum class Worker { Sweeping, Lasting, Extra };

    void startWorkerLocked(Worker kind)
    {
        joinFinishedLocked();
        ++m_workers;
        std::thread thread([this, kind] { work(kind); });
        auto id = thread.get_id();
        m_threads.emplace(id, std::move(thread));
    }

    // Extra workers that left have nothing more to do once they are listed.
    void joinFinishedLocked()
    {
        for (auto id : m_finished) {
            auto found = m_threads.find(id);
            if (found != m_threads.end()) {
                found->second.join();
                m_threads.erase(found);
            }
        }
        m_finished.clear();
    }

    // A worker is about to wait for the rest of a request: if no other
    // worker is free to take ready connections, start one.
    void ensureAFreeWorker()
    {
        if (m_freeWorkers.load() > 0 || m_stop)
            return;
        std::lock_guard lock(m_mutex);
        if (!m_stop && m_workers < kMaxConnectionWorkers)
            startWorkerLocked(Worker::Extra);
    }

    void work(Worker kind)
    {
        const int waitMs = kind == Worker::Sweeping ? static_cast<int>(kIdleSweepInterval.count())
            : kind == Worker::Extra                 ? kWaitSliceMs
                                                    : -1;
        int emptySlices = 0;
        while (!m_stop) {
            epoll_event event{};
            ++m_freeWorkers;
            int ready = ::epoll_wait(m_epoll, &event, 1, waitMs);
            --m_freeWorkers;
            if (ready == 1 && event.data.u64 == kStopEntry)
                continue;
            if (ready == 1) {
                emptySlices = 0;
                serve(event.data.u64);
                // A busy server has no empty waits to look from.
                closeIdleConnections();
                continue;
            }
            closeIdleConnections();
            if (kind == Worker::Extra && ++emptySlices >= kExtraWorkerIdleSlices)
                break;
        }
        std::lock_guard lock(m_mutex);
        --m_workers;
        m_finished.push_back(std::this_thread::get_id());
    }

    void serve(std::uint64_t id)
    {
        Connection* connection = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_connections.find(id);
            if (found == m_connections.end() || !found->second->waiting)
                return;
            connection = found->second.get();
            connection->waiting = false;
        }
        auto outcome = m_server.serveRequests(*connection->stream, connection->requestsLeft, Next::ReturnWhenIdle);
        if (outcome == Outcome::Closed || m_stop || connection->stream->broken()) {
            closeConnection(id);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            connection->waiting = true;
            connection->idleSince = std::chrono::steady_clock::now();
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.u64 = id;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection->stream->socket(), &event) != 0)
            closeConnection(id);
    }

    void closeConnection(std::uint64_t id)
    {
        std::unique_ptr<Connection> connection;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_connections.find(id);
            if (found == m_connections.end())
                return;
            connection = std::move(found->second);
            m_connections.erase(found);
        }
        socket_t sock = connection->stream->socket();
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, sock, nullptr);
        httpserver::closeConnection(sock);
    }

    // Connections idle past the keep-alive time are closed, as the library
    // would close them; one worker at a time looks, a few times a second.
    void closeIdleConnections()
    {
        std::unique_lock sweeping(m_sweepMutex, std::try_to_lock);
        auto now = std::chrono::steady_clock::now();
        if (!sweeping || now < m_nextSweep)
            return;
        m_nextSweep = now + kIdleSweepInterval;
        auto limit = std::chrono::seconds(m_server.keep_alive_timeout_sec_);
        std::vector<std::unique_ptr<Connection>> expired;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                if (it->second->waiting && now - it->second->idleSince >= limit) {
                    expired.push_back(std::move(it->second));
                    it = m_connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& connection : expired) {
            socket_t sock = connection->stream->socket();
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, sock, nullptr);
            httpserver::closeConnection(sock);
        }
    }

    ConnectionServer& m_server;
    const int m_epoll;
    const int m_stopSignal;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_freeWorkers{0};
    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    std::uint64_t m_lastId = 0;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_finished; // extra workers that left, to be joined
    std::size_t m_workers = 0;
    std::mutex m_sweepMutex;
    std::chrono::steady_clock::time_point m_nextSweep{};
};

ConnectionServer::ConnectionServer(ConnectionOptions options)
    : BufferedServer(options)
{
    new_task_queue = [this] {
        auto* ready = new ReadyConnections(*this);
        m_ready = ready;
        return ready;
    };
}

ConnectionServer::~ConnectionServer() = default;

bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    m_ready->add(sock);
    return true;
}

#else

class ConnectionServer::ReadyConnections {};

ConnectionServer::ConnectionServer(ConnectionOptions options)
    : BufferedServer(options)
{
    new_task_queue = [] { return new GrowingWorkerPool(kMaxConnectionWorkers, kIdleWorkerLimit); };
}

ConnectionServer::~ConnectionServer() = default;

bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    return BufferedServer::process_and_close_socket(sock);
}

#endif

} // namespace sonavell::httpserver
