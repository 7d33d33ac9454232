#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service_fixture.h"
#include "services/local/port_finder.h"
#include "services/local/request_log.h"
#include "utilities/http_server/worker_pool.h"
#include "support/listening.h"
#include "support/loopback_connection.h"
#include "utilities/paniclog/task_guard.h"

#include <future>
#include <sstream>
#include <thread>

using namespace sonavell;
using namespace sonavell::testing;

namespace {

// Holds a loopback listener on a port for the life of the object.
struct BusyPort {
    explicit BusyPort(int port)
    {
        socket = os::openSocket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(socket, 1) == 0;
    }
    ~BusyPort() { os::closeSocket(socket); }
    os::Socket socket = os::kNoSocket;
    bool ok = false;
};

} // namespace

TEST(PortFinder, SkipsBusyPortsAndNamesTheRangeWhenAllAreTaken)
{
    int first = freeLoopbackPort();
    BusyPort busy(first);
    ASSERT_TRUE(busy.ok);
    auto found = localservices::findOpenPort(first, first + 20);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_GT(*found, first);

    auto none = localservices::findOpenPort(first, first);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), fmt::format("no open ports found between {} and {}", first, first));
}

TEST(LocalHttpService, RecordsItsPortAndListensOnLoopbackOnly)
{
    RunningService running([](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    });
    ASSERT_TRUE(running.service);
    EXPECT_EQ(running.recordedPort, std::to_string(running.service->port()));

    EXPECT_EQ(listeningAddresses(running.service->port()), std::vector<std::string>{"0100007F"})
        << "listening beyond the loopback interface";
}

TEST(LocalHttpService, AnswersPreflightAndAddsCorsToEveryReply)
{
    RunningService running([](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    });
    auto client = running.client();
    auto preflight = client.Options("/hello", {{"Origin", "http://page.example"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "GET,PUT,POST,DELETE");
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Origin,Content-Type,Accept");

    auto plain = client.Get("/hello", {{"Origin", "http://page.example"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Access-Control-Allow-Origin"), "*");

    auto missing = client.Get("/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(nlohmann::json::parse(missing->body)["message"], "Not Found");
}

TEST(LocalHttpService, AnswersOnlyRequestsThatNameThisServiceAsTheirHost)
{
    RunningService running([](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    });
    auto client = running.client();
    int port = running.service->port();
    struct Case {
        std::string host;
        bool allowed;
    };
    const Case cases[] = {
        {fmt::format("localhost:{}", port), true},
        {fmt::format("127.0.0.1:{}", port), true},
        {fmt::format("[::1]:{}", port), true},
        {fmt::format("LocalHost:{}", port), true},
        // DNS rebinding: a page's own name pointed at this machine.
        {fmt::format("evil.example:{}", port), false},
        {fmt::format("localhost.evil.example:{}", port), false},
        {fmt::format("127.0.0.1.evil.example:{}", port), false},
        {fmt::format("localhost:{}", port + 1), false},
        {"localhost", false},
        {"", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        auto reply = client.Get("/hello", {{"Host", c.host}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.allowed ? 200 : 403);
        EXPECT_EQ(reply->body == "hi", c.allowed);
        EXPECT_EQ(reply->has_header("Access-Control-Allow-Origin"), c.allowed);
        auto preflight = client.Options("/hello", {{"Host", c.host}, {"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "GET"}});
        ASSERT_TRUE(preflight);
        EXPECT_EQ(preflight->status, c.allowed ? 204 : 403);
    }
}

TEST(LocalHttpService, RecoversFromAFailingHandlerLogsTheStacksOfAllTasksAndGoesOn)
{
    // A listed task elsewhere in the program, waiting until the test ends.
    std::promise<void> listed;
    std::promise<void> release;
    std::thread witness([&] {
        paniclog::ScopedTaskListing listing("witness task");
        listed.set_value();
        release.get_future().wait();
    });
    listed.get_future().wait();

    RunningService running([](httplib::Server& server) {
        server.Get("/fail", [](const httplib::Request&, httplib::Response&) { throw std::runtime_error("boom"); });
        server.Get("/ok", [](const httplib::Request&, httplib::Response& response) { response.set_content("fine", "text/plain"); });
    });
    auto client = running.client();
    auto failed = client.Get("/fail");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    auto after = client.Get("/ok");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "fine");
    auto log = running.stopAndReadLog();
    release.set_value();
    witness.join();

    std::vector<nlohmann::json> reports;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        auto entry = nlohmann::json::parse(line);
        if (entry.contains("level"))
            reports.push_back(entry);
    }
    ASSERT_EQ(reports.size(), 1u) << log;
    EXPECT_EQ(reports[0]["level"], "error");
    EXPECT_NE(reports[0]["message"].get<std::string>().find("boom"), std::string::npos);
    auto stack = reports[0]["stack"].get<std::string>();
    EXPECT_LE(stack.size(), 4096u);
    EXPECT_NE(stack.find("\"witness task\""), std::string::npos) << stack;
}

TEST(LocalHttpService, LogsOneJsonLinePerRequestWithoutSignInCodes)
{
    RunningService running([](httplib::Server& server) {
        server.Get("/sdk/info", [](const httplib::Request&, httplib::Response& response) { response.set_content("{}", "application/json"); });
        server.Get("/auth/google/callback", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    });
    auto client = running.client();
    ASSERT_TRUE(client.Get("/sdk/info?x=1", {{"User-Agent", "probe/1"}}));
    ASSERT_TRUE(client.Get("/auth/google/callback?code=secret-one-time-code&state=s"));
    auto log = running.stopAndReadLog();

    EXPECT_EQ(log.find("secret-one-time-code"), std::string::npos);
    std::istringstream lines(log);
    std::vector<nlohmann::json> entries;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("/__ready") == std::string::npos)
            entries.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(entries.size(), 2u);
    // Each request logs once its answer is out, so the second request, on a
    // connection of its own, may log first.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a["uri"] > b["uri"]; });
    for (auto const* key : {"time", "id", "remote_ip", "host", "method", "uri", "user_agent", "status", "error",
             "latency", "latency_human", "bytes_in", "bytes_out"})
        EXPECT_TRUE(entries[0].contains(key)) << key;
    EXPECT_EQ(entries[0]["uri"], "/sdk/info?x=1");
    EXPECT_EQ(entries[0]["user_agent"], "probe/1");
    EXPECT_EQ(entries[0]["status"], 200);
    EXPECT_EQ(entries[0]["remote_ip"], "127.0.0.1");
    EXPECT_EQ(entries[1]["uri"], "/auth/google/callback");
}

TEST(RequestLog, StampsRequestsInRfc3339WithNanoseconds)
{
    httplib::Request request;
    request.method = "GET";
    request.path = "/sdk/info";
    httplib::Response response;
    response.status = 200;
    // 2024-02-29T23:59:58.000000042Z
    auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1709251198)) + std::chrono::nanoseconds(42);
    auto line = nlohmann::json::parse(localservices::formatRequestLogLine(request, response, at, std::chrono::microseconds(1500)));
    EXPECT_EQ(line["time"], "2024-02-29T23:59:58.000000042Z");
    EXPECT_EQ(line["latency"], 1500000);
    EXPECT_EQ(line["latency_human"], "1.5ms");
}

// Header values come from any client: the line must stay one valid JSON
// object, written exactly as the JSON library would write it.
TEST(RequestLog, WritesEveryValueAsTheJsonLibraryWould)
{
    const std::string values[] = {
        "plain/1.0",
        "",
        R"(quote " and backslash \ and slash /)",
        std::string("controls \b\f\n\r\t \x01 \x1f \x7f end"),
        "unicode é ♪ 😀",
        "bad utf-8 \xC3\x28 and \xFF\xFE and a cut \xE2\x82",
    };
    auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1709251198));
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        httplib::Request request;
        request.method = "GET";
        request.path = "/sdk/tick/1";
        request.target = "/sdk/tick/1?v=" + value;
        request.remote_addr = "127.0.0.1";
        request.headers = {{"User-Agent", value}, {"Host", "127.0.0.1:1"}, {"X-Request-Id", value}, {"x-request-id", "second"}};
        request.body = "abc";
        httplib::Response response;
        response.status = 503;
        response.body = "{}";

        nlohmann::ordered_json expected;
        expected["time"] = "2024-02-29T23:59:58.000000000Z";
        expected["id"] = value;
        expected["remote_ip"] = "127.0.0.1";
        expected["host"] = "127.0.0.1:1";
        expected["method"] = "GET";
        expected["uri"] = request.target;
        expected["user_agent"] = value;
        expected["status"] = 503;
        expected["error"] = "";
        expected["latency"] = 850;
        expected["latency_human"] = "850ns";
        expected["bytes_in"] = 3;
        expected["bytes_out"] = 2;
        EXPECT_EQ(localservices::formatRequestLogLine(request, response, at, std::chrono::nanoseconds(850)),
            expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

namespace {

// One keep-alive connection spoken to by hand, so a test sees exactly when
// the server closes it or leaves it waiting.
class RawConnection {
public:
    explicit RawConnection(int port)
        : m_port(port)
        , m_connection(port, std::chrono::seconds(3))
    {
    }

    // The body of the answer to GET path, or nothing when the connection
    // closed or stayed silent for 3 s.
    std::optional<std::string> get(const std::string& path)
    {
        if (!m_connection.send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", path, m_port)))
            return std::nullopt;
        std::string received;
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        for (;;) {
            if (headerEnd == std::string::npos && (headerEnd = received.find("\r\n\r\n")) != std::string::npos) {
                auto at = received.find("Content-Length: ");
                length = at < headerEnd ? std::stoul(received.substr(at + 16)) : 0;
            }
            if (headerEnd != std::string::npos && received.size() >= headerEnd + 4 + length)
                return received.substr(headerEnd + 4, length);
            auto more = m_connection.receiveSome();
            if (more.empty())
                return std::nullopt;
            received += more;
        }
    }

    bool sendText(const std::string& text) { return m_connection.send(text); }
    bool closedByServer() { return m_connection.closedByServer(); }
    bool openAndSilent() { return m_connection.openAndSilent(); }

private:
    int m_port = 0;
    LoopbackConnection m_connection;
};

} // namespace

// A head two readers could read differently is refused, and the connection
// closed: which site is meant (two Host headers) or where the body ends (two
// lengths) must not depend on which copy a reader takes.
TEST(LocalHttpService, RefusesAHeadWithTwoHostsOrTwoDifferentLengths)
{
    std::atomic<int> handled = 0;
    RunningService running([&](httplib::Server& server) {
        server.Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
            ++handled;
            response.set_content(request.body, "text/plain");
        });
    });
    ASSERT_TRUE(running.service);
    int port = running.service->port();
    auto host = fmt::format("127.0.0.1:{}", port);
    struct Case {
        std::string headers;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"Host: " + host + "\r\nContent-Length: 2\r\n", "hi", true},
        {"Host: " + host + "\r\nHost: " + host + "\r\nContent-Length: 2\r\n", "hi", false},
        {"Host: " + host + "\r\nhost: localhost:1\r\nContent-Length: 2\r\n", "hi", false},
        {"Host: " + host + "\r\nContent-Length: 2\r\nContent-Length: 9\r\n", "hiGET / HTTP/1.1", false},
        {"Host: " + host + "\r\nContent-Length: 2\r\ncontent-length: 2\r\n", "hi", true},
    };
    int accepted = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.headers);
        LoopbackConnection connection(port, std::chrono::seconds(5));
        ASSERT_TRUE(connection.send("POST /echo HTTP/1.1\r\n" + c.headers + "\r\n" + c.body));
        auto answer = connection.receiveUntil("\r\n\r\n");
        if (c.accepted) {
            ++accepted;
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        } else {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
            EXPECT_TRUE(connection.closedByServer());
        }
    }
    EXPECT_EQ(handled, accepted);
}

// SDK clients and plug-in pages keep their connections open between ticks:
// many such connections at once, each with many requests, are all answered
// without waiting for another connection to end.
TEST(LocalHttpService, ServesManyKeepAliveConnectionsAtOnceForManyRequestsEach)
{
    RunningService running([](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    });
    ASSERT_TRUE(running.service);
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 24; ++i)
        connections.push_back(std::make_unique<RawConnection>(running.service->port()));
    for (int round = 0; round < 12; ++round)
        for (size_t i = 0; i < connections.size(); ++i)
            ASSERT_EQ(connections[i]->get("/hello"), std::optional<std::string>("hi")) << "connection " << i << ", request " << round + 1;
}

// A request whose head arrives in pieces is waited for, but never at the
// cost of the other clients: more such clients than the server has workers
// for ready connections are each answered once their request is whole, and a
// whole request meanwhile is answered at once (the slow ones still waiting).
TEST(LocalHttpService, ClientsSendingHalfARequestDoNotHoldUpTheOthers)
{
    RunningService running([](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    });
    ASSERT_TRUE(running.service);
    int port = running.service->port();
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->sendText(fmt::format("GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port)));
    }
    // The reads of the half requests time out after 5 s; the answer must
    // come long before (the connection gives up after 3 s).
    RawConnection quick(port);
    EXPECT_EQ(quick.get("/hello"), std::optional<std::string>("hi"));
    for (size_t i = 0; i < slow.size(); ++i)
        EXPECT_TRUE(slow[i]->openAndSilent()) << "slow client " << i;
    for (size_t i = 0; i < slow.size(); ++i) {
        ASSERT_TRUE(slow[i]->sendText("\r\n"));
        EXPECT_EQ(slow[i]->get("/hello"), std::optional<std::string>("hi")) << "slow client " << i << ", second request";
    }
}

// A client sending its request's head a byte at a time, each byte well
// within the read time-out, would keep a worker for ever, and enough of them
// would keep every request waiting: each is dropped once the head's time is
// up, and others are answered meanwhile.
TEST(LocalHttpService, DropsClientsTricklingTheirHeadAndAnswersOthersMeanwhile)
{
    constexpr auto kHeadLimit = std::chrono::milliseconds(1500);
    constexpr auto kTrickleInterval = std::chrono::milliseconds(250);
    constexpr int kTricklers = 64;
    RunningService running([](httplib::Server& server) {
        server.Get("/sdk/info", [](const httplib::Request&, httplib::Response& response) { response.set_content("info", "text/plain"); });
    }, 50, kHeadLimit);
    ASSERT_TRUE(running.service);
    int port = running.service->port();
    auto head = fmt::format("GET /sdk/info HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Padding: {}\r\n", port, std::string(200, 'p'));

    std::vector<std::unique_ptr<LoopbackConnection>> tricklers;
    for (int i = 0; i < kTricklers; ++i)
        tricklers.push_back(std::make_unique<LoopbackConnection>(port, std::chrono::seconds(5)));
    std::vector<bool> dropped(kTricklers, false);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < head.size(); ++sent) {
        for (int i = 0; i < kTricklers; ++i) {
            if (dropped[i])
                continue;
            dropped[i] = !tricklers[i]->openAndSilent() || !tricklers[i]->send(head.substr(sent, 1));
        }
        if (std::ranges::all_of(dropped, [](bool d) { return d; }))
            break;
        if (sent == 2) {
            RawConnection other(port);
            EXPECT_EQ(other.get("/sdk/info"), std::optional<std::string>("info")) << "while the heads trickle in";
        }
        std::this_thread::sleep_for(kTrickleInterval);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    for (int i = 0; i < kTricklers; ++i)
        EXPECT_TRUE(dropped[i]) << "client " << i << " still trickling after " << head.size() << " bytes";
    EXPECT_LT(elapsed, 4 * kHeadLimit);
    RawConnection after(port);
    EXPECT_EQ(after.get("/sdk/info"), std::optional<std::string>("info"));
}

// A keep-alive connection left idle for the keep-alive time is closed; one
// in use meanwhile is not.
TEST(LocalHttpService, ClosesConnectionsIdleForTheKeepAliveTime)
{
    RunningService running([](httplib::Server& server) {
        server.set_keep_alive_timeout(1);
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
    });
    ASSERT_TRUE(running.service);
    RawConnection idle(running.service->port()), busy(running.service->port());
    ASSERT_EQ(idle.get("/hello"), std::optional<std::string>("hi"));
    // Requests paced over twice the keep-alive time, each well within it.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(busy.get("/hello"), std::optional<std::string>("hi")) << "request " << i + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
    }
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_EQ(busy.get("/hello"), std::optional<std::string>("hi"));
}

// SDK clients often start together: connections that arrive faster than
// they are accepted wait in the kernel's queue instead of having their
// handshakes dropped and retried a second or more later.
TEST(LocalHttpService, QueuesABurstOfNewConnectionsUntilItAcceptsThem)
{
    constexpr int kBurst = 64;
    int firstPort = freeLoopbackPort();
    auto bound = localservices::LocalHttpService::bind({
        .firstPort = firstPort,
        .lastPort = firstPort + 50,
        .setupRoutes = [](httplib::Server& server) {
            server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
        },
    });
    ASSERT_TRUE(bound.has_value()) << bound.error().message();
    auto& service = **bound;

    // Bound but not yet accepting: every handshake must still complete.
    auto connections = connectBurst(service.port(), kBurst);
    EXPECT_EQ(connections.size(), static_cast<size_t>(kBurst));

    std::thread serving([&] { (void)service.serve(); });
    const std::string request = fmt::format("GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", service.port());
    int answered = 0;
    for (auto& connection : connections) {
        connection.send(request);
        std::string reply = connection.receiveAll();
        answered += reply.starts_with("HTTP/1.1 200 ") && reply.ends_with("\r\n\r\nhi") ? 1 : 0;
    }
    EXPECT_EQ(answered, kBurst);
    service.stop();
    serving.join();
}

// The server buffers each reply and sends it once the request is handled:
// requests sent back to back on one connection are each answered, in order,
// and a reply larger than the buffer arrives whole.
TEST(LocalHttpService, AnswersPipelinedRequestsInOrderAndLargeRepliesWhole)
{
    const std::string large(300 * 1024, 'x');
    RunningService running([&](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.set_content("hi", "text/plain"); });
        server.Get("/large", [&](const httplib::Request&, httplib::Response& response) { response.set_content(large, "text/plain"); });
    });
    ASSERT_TRUE(running.service);
    int port = running.service->port();
    LoopbackConnection connection(port);
    ASSERT_TRUE(connection.connected());

    std::string requests;
    for (auto path : {"/hello", "/large", "/sdk/missing", "/hello"})
        requests += fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", path, port);
    requests += fmt::format("GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
    ASSERT_TRUE(connection.send(requests));
    std::string received = connection.receiveAll();

    std::vector<std::pair<int, std::string>> replies;
    std::string_view rest(received);
    while (!rest.empty()) {
        auto headEnd = rest.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string_view::npos) << "a reply without its head's end";
        auto head = rest.substr(0, headEnd);
        auto lengthAt = head.find("Content-Length: ");
        ASSERT_NE(lengthAt, std::string_view::npos) << head;
        size_t length = std::stoul(std::string(head.substr(lengthAt + 16)));
        ASSERT_GE(rest.size(), headEnd + 4 + length) << "a reply cut short";
        replies.emplace_back(std::stoi(std::string(head.substr(9, 3))), std::string(rest.substr(headEnd + 4, length)));
        rest.remove_prefix(headEnd + 4 + length);
    }
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[0], std::make_pair(200, std::string("hi")));
    EXPECT_EQ(replies[1].first, 200);
    EXPECT_TRUE(replies[1].second == large) << "large reply of " << replies[1].second.size() << " bytes";
    EXPECT_EQ(replies[2].first, 404);
    EXPECT_EQ(replies[3], std::make_pair(200, std::string("hi")));
    EXPECT_EQ(replies[4], std::make_pair(200, std::string("hi")));
}

TEST(GrowingWorkerPool, StartsWorkersForBusyJobsUpToItsCapAndLetsIdleOnesGo)
{
    httpserver::GrowingWorkerPool pool(4, std::chrono::milliseconds(50));
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finished = 0;
    bool release = false;
    auto job = [&] {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        ++finished;
        changed.notify_all();
    };
    for (int i = 0; i < 6; ++i)
        pool.enqueue(job);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == 4; }));
        EXPECT_EQ(pool.workers(), 4u) << "more workers than the cap";
        release = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 6; }))
            << "jobs beyond the cap never ran";
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.workers() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.workers(), 0u) << "idle workers stayed";

    // A pool whose workers all left starts one again.
    std::promise<void> ran;
    pool.enqueue([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pool.shutdown();
}
