#include "utilities/http_server/buffered_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavell::httpserver {
namespace {

std::string_view testPhrase(int status)
{
    switch (status) {
    case 100: return "Go On";
    case 200: return "Fine";
    case 209: return "Taken";
    default: return "Other";
    }
}

int connectTo(int port, bool blocking = true)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (blocking) {
        EXPECT_EQ(connected, 0);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    return fd;
}

// Reads until `wanted` has arrived, the peer closes or the time-out ends.
std::string receiveUntil(int fd, std::string_view wanted)
{
    std::string received;
    char chunk[4096];
    while (received.find(wanted) == std::string::npos) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        received.append(chunk, static_cast<size_t>(got));
    }
    return received;
}

struct Serving {
    explicit Serving(BufferedServer& server) : server(server), thread([&server] { server.listen_after_bind(); })
    {
        // Clients may connect at once (the socket already listens), but
        // stop() only takes effect once the accept loop runs.
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~Serving()
    {
        server.stop();
        thread.join();
    }
    BufferedServer& server;
    std::thread thread;
};

// The development server's options of the shared connection stream (reason
// phrases, a deep listen backlog), shown on a bare server.

// A client that asks for "100 Continue" sends its body only once it has
// the interim reply; the final reply's status line is named too, and so is
// each of the replies to requests sent back to back.
TEST(BufferedServer, NamesTheStatusOfInterimPipelinedAndFinalReplies)
{
    BufferedServer server({ .reasonPhrase = &testPhrase });
    server.Post("/taken", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 209;
        response.set_content("got " + request.body, "text/plain");
    });
    server.Get("/fine", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    int port = server.bindToAnyPortWithDeepBacklog("127.0.0.1");
    ASSERT_GT(port, 0);
    Serving serving(server);

    int fd = connectTo(port);
    std::string head = "POST /taken HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string interim = receiveUntil(fd, "\r\n\r\n");
    EXPECT_EQ(interim, "HTTP/1.1 100 Go On\r\n\r\n");

    std::string rest = "body"
                       "GET /fine HTTP/1.1\r\nHost: x\r\n\r\n"
                       "GET /fine HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    std::string replies = receiveUntil(fd, "\xff");
    ::close(fd);

    std::vector<std::string> statusLines;
    for (std::size_t at = 0; (at = replies.find("HTTP/1.1 ", at)) != std::string::npos; ++at)
        statusLines.push_back(replies.substr(at, replies.find("\r\n", at) - at));
    EXPECT_EQ(statusLines, (std::vector<std::string>{ "HTTP/1.1 209 Taken", "HTTP/1.1 200 Fine", "HTTP/1.1 200 Fine" }));
    EXPECT_NE(replies.find("got body"), std::string::npos) << replies;
}

// Clients that connect together, faster than the server accepts, wait in
// the kernel's queue instead of having their handshakes dropped and retried
// a second or more later (the library listens only 5 deep).
TEST(BufferedServer, QueuesABurstOfNewConnectionsBeforeItAccepts)
{
    constexpr int kBurst = 64;
    BufferedServer server;
    server.Get("/fine", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    int port = server.bindToAnyPortWithDeepBacklog("127.0.0.1");
    ASSERT_GT(port, 0);

    std::vector<int> sockets;
    for (int i = 0; i < kBurst; ++i)
        sockets.push_back(connectTo(port, false));
    int established = 0;
    for (int fd : sockets) {
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&entry, 1, 500) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            ++established;
    }
    EXPECT_EQ(established, kBurst);

    Serving serving(server);
    int answered = 0;
    const std::string request = "GET /fine HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int fd : sockets) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply = receiveUntil(fd, "\xff");
        answered += reply.starts_with("HTTP/1.1 200 ") && reply.ends_with("\r\n\r\nok") ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, kBurst);
}

} // namespace
} // namespace sonavell::httpserver
