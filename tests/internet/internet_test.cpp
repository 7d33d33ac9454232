#include "utilities/internet/internet.h"

#include "common/os/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace sonavell::internet {
namespace {

TEST(ProbeTarget, TakesHostAndPortFromServerAddress)
{
    struct Case {
        const char* url;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        { "http://localhost:1323", "localhost", 1323 },
        { "https://api.example.com", "api.example.com", 443 },
        { "http://api.example.com/v1?x=1", "api.example.com", 80 },
        { "https://user@api.example.com:8443/", "api.example.com", 8443 },
        { "https://[::1]:9000/x", "::1", 9000 },
        { "http://[fe80::1]", "fe80::1", 80 },
    };
    for (auto const& [url, host, port] : cases) {
        auto target = ProbeTargetFromURL(url);
        ASSERT_TRUE(target.has_value()) << url;
        EXPECT_EQ(target->host, host) << url;
        EXPECT_EQ(target->port, port) << url;
    }
    for (auto url : { "ftp://example.com", "http://", "http://:80", "http://h:0", "http://h:65536", "http://h:8x",
             "https://[::1" }) {
        EXPECT_FALSE(ProbeTargetFromURL(url).has_value()) << url;
    }
}

// A loopback listener on a port of its own choosing.
class Listener {
public:
    explicit Listener(int backlog)
    {
        m_socket = os::openSocket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, backlog), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    std::uint16_t port() const { return m_port; }
    void close()
    {
        if (m_socket != os::kNoSocket)
            os::closeSocket(m_socket);
        m_socket = os::kNoSocket;
    }

private:
    os::Socket m_socket = os::kNoSocket;
    std::uint16_t m_port = 0;
};

TEST(CheckInternetConnection, ReachableServerAnswersTrueAndClosedPortFalse)
{
    Listener listener(16);
    EXPECT_TRUE(CheckInternetConnection(ProbeTarget { "127.0.0.1", listener.port() }));
    EXPECT_TRUE(CheckInternetConnection(ProbeTarget { "localhost", listener.port() }));
    listener.close();
    EXPECT_FALSE(CheckInternetConnection(ProbeTarget { "127.0.0.1", listener.port() }));
}

TEST(CheckInternetConnection, ServerThatNeverAnswersTimesOut)
{
    // A listener whose accept queue is full drops further connection
    // attempts, so the probe's connect neither succeeds nor fails.
    Listener listener(0);
    std::vector<os::Socket> fillers;
    for (int i = 0; i < 4; ++i) {
        auto fd = os::openSocket(AF_INET, SOCK_STREAM, 0, os::Blocking::No);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listener.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckInternetConnection(ProbeTarget { "127.0.0.1", listener.port() }, std::chrono::milliseconds(300)));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(30));
    for (auto fd : fillers)
        os::closeSocket(fd);
}

} // namespace
} // namespace sonavell::internet
