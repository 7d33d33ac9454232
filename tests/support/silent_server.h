#pragma once
// Loopback servers that never answer, for proving time limits.
#include <cstdint>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace sonavell::testing {

// Accepts every connection on 127.0.0.1 (a port of its own) and holds it open
// without ever sending a byte, until destroyed.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url() const;
    // Connections accepted so far.
    int accepted() const;

private:
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<int> m_connections;
};

// A listener whose accept queue is full: a further connection attempt neither
// succeeds nor fails, so only a connect time limit ends it.
class UnreachableServer {
public:
    UnreachableServer();
    ~UnreachableServer();
    UnreachableServer(const UnreachableServer&) = delete;
    UnreachableServer& operator=(const UnreachableServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url() const;

private:
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace sonavell::testing
