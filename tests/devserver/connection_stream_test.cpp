#include "utilities/http_server/buffered_server.h"

#include "support/loopback_connection.h"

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

    testing::LoopbackConnection connection(port);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send("POST /taken HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    std::string interim = connection.receiveUntil("\r\n\r\n");
    EXPECT_EQ(interim, "HTTP/1.1 100 Go On\r\n\r\n");

    std::string rest = "body"
                       "GET /fine HTTP/1.1\r\nHost: x\r\n\r\n"
                       "GET /fine HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(connection.send(rest));
    std::string replies = connection.receiveAll();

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

    auto connections = testing::connectBurst(port, kBurst);
    EXPECT_EQ(connections.size(), static_cast<std::size_t>(kBurst));

    Serving serving(server);
    int answered = 0;
    for (auto& connection : connections) {
        connection.send("GET /fine HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        std::string reply = connection.receiveAll();
        answered += reply.starts_with("HTTP/1.1 200 ") && reply.ends_with("\r\n\r\nok") ? 1 : 0;
    }
    EXPECT_EQ(answered, kBurst);
}

} // namespace
} // namespace sonavell::httpserver
