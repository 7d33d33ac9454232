#pragma once
// A one-request-at-a-time HTTP server on a loopback port of its own choosing
// that keeps every request's exact bytes, answers with a chosen status, or
// never answers at all (to run a client into its time limit).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonavell::testing {

struct CapturedRequest {
    std::string method;
    std::string path;
    // Header names lower-cased; values exactly as sent after ": ".
    std::map<std::string, std::string> headers;
    std::string body;
};

class HttpCapture {
public:
    // status 0: read the request and never answer.
    explicit HttpCapture(int status);
    ~HttpCapture();
    HttpCapture(const HttpCapture&) = delete;
    HttpCapture& operator=(const HttpCapture&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::uint16_t port() const { return m_port; }

    // Waits (generously) until `count` requests have arrived.
    std::vector<CapturedRequest> waitForRequests(std::size_t count);
    std::vector<CapturedRequest> requests() const;

private:
    void serve();

    int m_listener = -1;
    int m_status;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<CapturedRequest> m_requests;
    std::vector<int> m_heldConnections;
    bool m_stopping = false;
};

} // namespace sonavell::testing
