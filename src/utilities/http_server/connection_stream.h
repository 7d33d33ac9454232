#pragma once
// One connection's stream for the HTTP library's request handling (see
// buffered_server.h for why it exists).
//
// Thread contract: one thread at a time.

#include "utilities/http_server/buffered_server_options.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <httplib.h>

namespace sonavell::httpserver {

class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs, ConnectionOptions options);

    bool hasBufferedBytes() const { return m_readOffset < m_readBuffer.size(); }

    // Reads what has already arrived into the buffer, without waiting. Ready
    // when bytes are buffered, Idle when none have arrived, Closed when the
    // client has gone (or an error).
    enum class Arrival { Ready, Idle, Closed };
    Arrival takeWhatArrived();

    // A request begins: its response's status line is the next write, and
    // its head has until the deadline (when the options set one).
    void beginRequest();
    // The library has read the request's line and headers; what it reads
    // from now on is the body.
    void headArrived();
    // The last request's head did not arrive whole (too late, or unreadable).
    bool headMissing() const { return m_headDeadline.has_value(); }

    // A read gave up (a deadline passed, the client went, an error): where
    // the next request would begin is unknown, so the connection carries no
    // further request.
    bool broken() const { return m_broken; }

    // Sends what the handling of a request wrote. False when the client is gone.
    bool flush();

    // Called before the stream waits for the rest of a request that has
    // begun to arrive (the only wait that can last the read time-out).
    void setBeforeWaiting(std::function<void()> hook) { m_beforeWaiting = std::move(hook); }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_sock; }

private:
    enum class Wait { Yes, No };
    ssize_t receive(Wait wait);
    // The read time-out, cut short by the head's deadline while the head is
    // still arriving, and by the body's pace while the body is.
    int readWaitMs() const;
    void appendStatusLine(std::string_view bytes);

    socket_t m_sock;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    ConnectionOptions m_options;
    std::string m_readBuffer;
    std::size_t m_readOffset = 0;
    std::string m_writeBuffer;
    bool m_writeFailed = false;
    bool m_broken = false;
    bool m_atStatusLine = true;
    std::optional<std::chrono::steady_clock::time_point> m_headDeadline;
    // Set while the body of a request arrives.
    std::optional<std::chrono::steady_clock::time_point> m_bodyStart;
    std::uint64_t m_bodyBytes = 0;
    std::function<void()> m_beforeWaiting;
    using Address = std::pair<std::string, int>;
    mutable std::optional<Address> m_peer;
    mutable std::optional<Address> m_local;
};

} // namespace sonavell::httpserver
