#pragma once
// A TCP connection to a server on 127.0.0.1, spoken to by hand, for tests
// that must see exactly what the server sends and when it closes.
//
// Thread contract: one thread per connection.
#include "common/os/sockets.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace sonavell::testing {

class LoopbackConnection {
public:
    // Connects and waits for the handshake; a receive gives up after
    // `receiveLimit` of silence.
    explicit LoopbackConnection(int port, std::chrono::milliseconds receiveLimit = std::chrono::seconds(10));
    ~LoopbackConnection();
    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&&) = delete;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool connected() const { return m_connected; }
    // True when every byte was handed to the system.
    bool send(std::string_view text);
    // One read: what has arrived, waiting for it up to the receive limit;
    // empty once the server closed or the limit passed in silence.
    std::string receiveSome();
    // What arrived until `wanted` was among it, the server closed, or the
    // receive limit passed in silence.
    std::string receiveUntil(std::string_view wanted);
    // Everything until the server closes (or the receive limit passes).
    std::string receiveAll();
    // The server closed the connection within the receive limit.
    bool closedByServer();
    // Still open and silent: nothing to read, no end of stream.
    bool openAndSilent();

private:
    friend std::vector<LoopbackConnection> connectBurst(int port, int count);
    struct Started {};
    LoopbackConnection(Started, int port);
    bool finishConnecting(std::chrono::milliseconds within);
    void setReceiveLimit(std::chrono::milliseconds limit);

    os::Socket m_socket = os::kNoSocket;
    bool m_connected = false;
};

// Starts `count` connections to the port at once, without waiting for any
// handshake, then keeps those whose handshake completed within half a second
// each: a handshake the server's queue dropped is retried only a second or
// more later, so a short answer means the server did not queue the burst.
// The connections kept block, and give up a receive after 10 s of silence.
std::vector<LoopbackConnection> connectBurst(int port, int count);

} // namespace sonavell::testing
