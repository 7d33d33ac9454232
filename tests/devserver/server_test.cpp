#include "fixture.h"

#include "settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace sonavell::devserver::testing {
namespace {

using Server = ServerFixture;

TEST_F(Server, EveryAuthenticatedPathRefusesAMissingUnknownOrRevokedToken)
{
    auto revoked = registerUser("gone@example.com");
    ASSERT_EQ(post("/api/user/logout", nlohmann::json::object(), revoked).status, 204);

    struct Path {
        const char* method;
        const char* path;
    };
    const Path paths[] = {
        { "GET", "/api/user" },
        { "PUT", "/api/user" },
        { "PUT", "/api/user/email" },
        { "PUT", "/api/user/password" },
        { "POST", "/api/user/logout" },
        { "POST", "/api/tracks" },
        { "GET", "/api/playlists" },
        { "POST", "/api/playlist" },
        { "PATCH", "/api/playlist/p1" },
        { "DELETE", "/api/playlist/p1" },
        { "GET", "/api/playlist/p1/tracks" },
        { "POST", "/api/playlist/track" },
        { "PATCH", "/api/playlist/track" },
        { "DELETE", "/api/playlist/p1/track/t1" },
        { "POST", "/api/zevravault/t1.zevra" },
        { "POST", "/api/zevravault" },
        { "GET", "/api/zevravault/conversions" },
        { "GET", "/api/logs" },
        { "POST", "/api/zevravault/convert" },
        { "POST", "/api/zevravault/convert/retry" },
    };
    for (std::string token : { std::string(), std::string("made-up-token"), revoked }) {
        for (auto const& [method, path] : paths) {
            httplib::Headers headers;
            if (!token.empty())
                headers.emplace("Authorization", "Bearer " + token);
            httplib::Request request;
            request.method = method;
            request.path = path;
            request.headers = headers;
            request.body = "{}";
            request.set_header("Content-Type", "application/json");
            auto result = m_client->send(request);
            ASSERT_TRUE(result) << method << " " << path;
            EXPECT_EQ(result->status, 401) << method << " " << path << " token=\"" << token << "\"";
            EXPECT_NE(result->body.find("Unauthorized"), std::string::npos) << method << " " << path;
        }
    }
}

TEST_F(Server, AnswersUnknownPathsAndBadJsonWithAJsonMessage)
{
    auto token = registerUser("json@example.com");
    auto missing = get("/api/nothing-here", token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.json()["message"].is_string());

    for (std::string body : { "{", "null", "\"text\"", "{\"name\": [1]}" }) {
        auto reply = postRaw("/api/playlist", body, "application/json", token);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_TRUE(reply.json()["message"].is_string()) << body;
    }
    std::string tooBig = "{\"name\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    EXPECT_EQ(postRaw("/api/playlist", tooBig, "application/json", token).status, 413);
}

// An object nested `levels` deep: {"a":{"a":...1...}}.
std::string nestedObject(std::size_t levels)
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(levels, '}');
    return text;
}

TEST_F(Server, RefusesDeeplyNestedJsonAndKeepsServing)
{
    auto token = registerUser("deep@example.com");
    // Storing and listing a log record recursed once per level: this many
    // levels ended the process.
    EXPECT_EQ(postRaw("/api/log", nestedObject(100'000), "application/json").status, 400);
    auto arrays = "{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_EQ(postRaw("/api/log", arrays, "application/json").status, 400);
    EXPECT_EQ(postRaw("/api/playlist", nestedObject(65), "application/json", token).status, 400);

    EXPECT_EQ(postRaw("/api/log", nestedObject(64), "application/json", token).status, 201);
    // Brackets inside strings (escaped quotes included) are text, not nesting.
    nlohmann::json bracketText { { "message", "\"" + std::string(1000, '[') } };
    EXPECT_EQ(post("/api/log", bracketText, token).status, 201);

    auto logs = get("/api/logs", token);
    ASSERT_EQ(logs.status, 200) << "the server still answers";
    ASSERT_EQ(logs.json()["logs"].size(), 2u);
    EXPECT_EQ(logs.json()["logs"][0]["record"], bracketText);
}

// Sends raw bytes on one connection and reads until the server closes it.
std::string rawExchange(std::uint16_t port, const std::string& bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    timeval limit { 20, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return reply;
}

std::vector<std::string> statusLines(const std::string& replies)
{
    std::vector<std::string> lines;
    for (auto at = replies.find("HTTP/1.1 "); at != std::string::npos; at = replies.find("HTTP/1.1 ", at + 1))
        lines.push_back(replies.substr(at, replies.find("\r\n", at) - at));
    return lines;
}

TEST_F(Server, StatusLinesNameTheirStatusAndBodilessRequestsAreEmpty)
{
    auto token = registerUser("raw@example.com");
    auto port = m_server->port();
    std::string registration = R"({"email":"raw@example.com","password":"correct-horse"})";

    // Pipelined on one connection: a POST that announces no length (an empty
    // body, answered at once), a taken email (209), an unknown path, and a
    // last request that closes the connection.
    auto replies = rawExchange(port,
        "POST /api/zevravault/none.zevra HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"
        + "POST /api/user HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(registration.size()) + "\r\n\r\n" + registration
        + "GET /api/nothing-here HTTP/1.1\r\nHost: x\r\n\r\n"
        + "POST /api/user/logout HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLines(replies),
        (std::vector<std::string> { "HTTP/1.1 404 Not Found", "HTTP/1.1 209 Conflict", "HTTP/1.1 404 Not Found", "HTTP/1.1 204 No Content" }))
        << replies;
    EXPECT_NE(replies.find("Track not found"), std::string::npos) << replies;
    EXPECT_EQ(get("/api/user", token).status, 401) << "the bodiless logout took effect";
}

TEST_F(Server, AllowsThePageFromAnyOrigin)
{
    httplib::Headers headers { { "Origin", "app://localhost" }, { "Access-Control-Request-Method", "PATCH" },
        { "Access-Control-Request-Headers", "authorization, content-type" } };
    auto preflight = m_client->Options("/api/playlist/p1", headers);
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
    EXPECT_EQ(get("/api/user").headers.find("Access-Control-Allow-Origin")->second, "*");
}

TEST_F(Server, ServesADevelopmentTermsPageForTheRegistrationDialog)
{
    for (auto path : { "/terms_and_privacy/", "/terms_and_privacy" }) {
        auto page = get(path);
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_EQ(page.headers.find("Content-Type")->second, "text/html; charset=utf-8") << path;
        EXPECT_NE(page.body.find("<h1>Terms and Privacy Policy</h1>"), std::string::npos) << path;
    }
}

TEST_F(Server, StoresLogRecordsAndListsEachUserOnlyTheirOwn)
{
    auto token = registerUser("log@example.com");
    auto other = registerUser("other-log@example.com");
    nlohmann::json record { { "client", "sonavell-desktop" }, { "level", "warning" },
        { "message", "error validating track: t1" }, { "stack_trace", "" }, { "version", "0.1.0" } };
    nlohmann::json later = record;
    later["message"] = "error validating track: t2";
    nlohmann::json others = record;
    others["stack_trace"] = "/home/other/secret-path";
    EXPECT_EQ(post("/api/log", record, token).status, 201);
    EXPECT_EQ(post("/api/log", others, other).status, 201);
    EXPECT_EQ(post("/api/log", record).status, 201) << "warnings arrive without a token too";
    EXPECT_EQ(post("/api/log", later, token).status, 201);
    EXPECT_EQ(postRaw("/api/log", "not json", "application/json").status, 400);

    EXPECT_EQ(get("/api/logs").status, 401);
    auto logs = get("/api/logs", token).json()["logs"];
    ASSERT_EQ(logs.size(), 2u) << logs.dump();
    EXPECT_EQ(logs[0]["record"], later);
    EXPECT_EQ(logs[1]["record"], record);
    EXPECT_EQ(logs[0]["userId"], logs[1]["userId"]);
    EXPECT_TRUE(logs[0]["userId"].is_string());

    auto theirs = get("/api/logs", other).json()["logs"];
    ASSERT_EQ(theirs.size(), 1u) << theirs.dump();
    EXPECT_EQ(theirs[0]["record"], others);
    EXPECT_NE(theirs[0]["userId"], logs[0]["userId"]);
    EXPECT_EQ(get("/api/logs?limit=1", token).json()["logs"].size(), 1u);
}

TEST_F(Server, KeepsItsDataAcrossARestart)
{
    auto token = registerUser("stay@example.com");
    uploadTrack({ "kept", "Kept" }, token);
    stopServer();
    startServer();
    EXPECT_EQ(get("/api/user", token).status, 200);
    auto page = post("/api/tracks", { { "limit", 50 }, { "offset", 0 } }, token).json()["playlist"];
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0]["trackId"], "kept");
    EXPECT_NE(page[0]["coverSrc"].get<std::string>().find(std::to_string(m_server->port())), std::string::npos)
        << "links use the current address";
}

TEST_F(Server, KeepsItsDatabaseAndDataFolderPrivate)
{
    namespace fs = std::filesystem;
    auto modeOf = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    auto database = m_dataDir / "devserver.sqlite3";
    registerUser("private@example.com");
    EXPECT_EQ(modeOf(database), fs::perms::owner_read | fs::perms::owner_write);

    // A folder the server makes itself, and one left open by an older version.
    stopServer();
    fs::permissions(m_dataDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
        | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(database, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
        | fs::perms::others_read);
    auto newFolder = m_dataDir / "made" / "here";
    for (auto const& folder : { m_dataDir, newFolder }) {
        m_settings.dataDir = folder;
        startServer();
        EXPECT_EQ(modeOf(folder), fs::perms::owner_all) << folder;
        EXPECT_EQ(modeOf(folder / "devserver.sqlite3"), fs::perms::owner_read | fs::perms::owner_write) << folder;
        stopServer();
    }
    m_settings.dataDir = m_dataDir;
    startServer();
}

TEST_F(Server, ServesConcurrentClientsWithoutLosingWrites)
{
    auto token = registerUser("busy@example.com");
    constexpr int kClients = 6;
    constexpr int kPlaylistsEach = 10;
    std::vector<std::thread> clients;
    std::atomic<int> failures = 0;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", m_server->port());
            httplib::Headers headers { { "Authorization", "Bearer " + token } };
            for (int i = 0; i < kPlaylistsEach; ++i) {
                auto body = nlohmann::json { { "name", fmt::format("list {}-{}", c, i) } }.dump();
                auto created = client.Post("/api/playlist", headers, body, "application/json");
                auto listed = client.Get("/api/playlists", headers);
                if (!created || created->status != 201 || !listed || listed->status != 200)
                    ++failures;
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(get("/api/playlists", token).json()["playlists"].size(), std::size_t { kClients * kPlaylistsEach });
}

int connectToLoopback(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendText(int fd, std::string_view text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads until the server closes the connection or the wait ends; true when
// it closed.
bool readUntilClosed(int fd, std::chrono::steady_clock::time_point until, std::string* received = nullptr)
{
    std::array<char, 1024> buffer {};
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd entry { fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A reset counts as closed: the client may have sent more after the
        // server stopped reading.
        if (got <= 0)
            return true;
        if (received)
            received->append(buffer.data(), static_cast<std::size_t>(got));
    }
}

constexpr std::string_view kUnfinishedHead = "GET /api/user HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";

// Clients that send an opening (by default, part of a request's head) and
// then one byte a second, each holding a worker for as long as the server
// lets it.
class TricklingClients {
public:
    TricklingClients(std::uint16_t port, int count, std::string_view opening = kUnfinishedHead)
    {
        for (int i = 0; i < count; ++i) {
            int fd = connectToLoopback(port);
            if (fd < 0) {
                ADD_FAILURE() << "connect failed";
                continue;
            }
            EXPECT_TRUE(sendText(fd, opening));
            m_sockets.push_back(fd);
        }
        m_sender = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_stop) {
                for (int fd : m_sockets)
                    ::send(fd, "a", 1, MSG_NOSIGNAL);
                m_changed.wait_for(lock, kByteInterval);
            }
        });
    }
    ~TricklingClients()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_sender.join();
        for (int fd : m_sockets)
            ::close(fd);
    }

    // How many the server has closed so far (looks without waiting).
    int closedNow() const
    {
        int closed = 0;
        for (int fd : m_sockets) {
            pollfd entry { fd, POLLIN, 0 };
            if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLIN)))
                ++closed;
        }
        return closed;
    }

    // How many the server closes before the wait ends.
    int closedBy(std::chrono::steady_clock::time_point until) const
    {
        int closed = 0;
        for (int fd : m_sockets)
            closed += readUntilClosed(fd, until) ? 1 : 0;
        return closed;
    }

private:
    // Well inside the server's read time-out: these clients are never idle.
    static constexpr auto kByteInterval = std::chrono::seconds(1);
    std::vector<int> m_sockets;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::thread m_sender;
};

TEST_F(Server, DropsClientsWhoseHeadersTrickleAndAnswersOthersMeanwhile)
{
    // Long enough that the normal request below is answered before any
    // trickling client is due to be dropped, even on a busy machine.
    constexpr auto kHeadLimit = std::chrono::seconds(3);
    stopServer();
    m_settings.requestHeadLimit = kHeadLimit;
    // The body below is slow on purpose; the pace bodies must keep is
    // another test's.
    m_settings.minimumBodyPace.grace = std::chrono::minutes(1);
    startServer();
    registerUser("patient@example.com");
    auto port = m_server->port();

    // A sign-in whose head arrives at once and whose body takes longer than
    // the head limit: the limit is for heads only.
    std::string body = nlohmann::json { { "email", "patient@example.com" }, { "password", kPassword } }.dump();
    int upload = connectToLoopback(port);
    ASSERT_GE(upload, 0);
    ASSERT_TRUE(sendText(upload, fmt::format("POST /api/user/login HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/json\r\nConnection: close\r\nContent-Length: {}\r\n\r\n", body.size())));

    TricklingClients slow(port, 12);
    auto trickleStarted = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto reply = client.Post("/api/user/login", body, "application/json");
    ASSERT_TRUE(reply) << "no answer while slow clients hold connections";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(slow.closedNow(), 0) << "answered only after slow clients were dropped";

    // The body goes a byte a second (never idle for the read time-out) until
    // the trickling clients are dropped; without a limit they never are.
    // The slack is for a busy machine.
    auto dropDeadline = trickleStarted + kHeadLimit + std::chrono::seconds(5);
    std::size_t bodySent = 0;
    while (slow.closedNow() < 12 && std::chrono::steady_clock::now() < dropDeadline && bodySent + 1 < body.size()) {
        ASSERT_TRUE(sendText(upload, body.substr(bodySent++, 1)));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_EQ(slow.closedBy(dropDeadline), 12);

    ASSERT_TRUE(sendText(upload, body.substr(bodySent)));
    std::string answer;
    EXPECT_TRUE(readUntilClosed(upload, std::chrono::steady_clock::now() + std::chrono::seconds(10), &answer));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
    ::close(upload);
}

TEST_F(Server, AnswersWhileHundredsOfClientsIdleAndDozensTrickleTheirBodies)
{
    constexpr int kIdle = 300;
    constexpr int kTrickling = 70;
    constexpr auto kBodyGrace = std::chrono::seconds(2);
    stopServer();
    m_settings.minimumBodyPace = { .grace = kBodyGrace, .bytesPerSecond = 1024 };
    startServer();
    auto token = registerUser("crowded@example.com");
    auto port = m_server->port();

    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        int fd = connectToLoopback(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // Whole heads, then bodies that would take a day at a byte a second.
    TricklingClients trickling(port, kTrickling,
        "POST /api/log HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: 100000\r\n\r\n");
    auto started = std::chrono::steady_clock::now();

    // With a worker held by every open connection, this waited 20 s and
    // more. The time-out is generous for a loaded machine; bench/devserver
    // measures the time.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    auto reply = client.Get("/api/user", { { "Authorization", "Bearer " + token } });
    ASSERT_TRUE(reply) << "no answer while slow clients hold connections: " << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);

    // Bodies that fall behind the pace are dropped soon after the grace time.
    EXPECT_EQ(trickling.closedBy(started + kBodyGrace + std::chrono::seconds(8)), kTrickling);
    for (int fd : idle)
        ::close(fd);
}

TEST(Settings, CommandLineAndEnvironment)
{
    std::map<std::string, std::string> env { { "SONAVELL_DEVSERVER_PUBLIC_URL", "http://dev.example:9000/" },
        { "SONAVELL_DEMO_PASSWORD", "from-the-env" }, { "SONAVELL_DEVSERVER_URL_LIFETIME", "60" } };
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    const char* full[] = { "--listen", "0.0.0.0:8080", "--data", "/tmp/x", "--seed-demo" };
    auto parsed = parseCommandLine(full, lookup);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->settings.listenHost, "0.0.0.0");
    EXPECT_EQ(parsed->settings.listenPort, 8080);
    EXPECT_TRUE(parsed->settings.seedDemo);
    EXPECT_EQ(parsed->settings.publicBaseUrl, "http://dev.example:9000");
    EXPECT_EQ(parsed->settings.demoPassword, "from-the-env");
    EXPECT_EQ(parsed->settings.demoEmail, kDefaultDemoEmail);
    EXPECT_EQ(parsed->settings.presignLifetime, std::chrono::seconds(60));

    const char* defaults[] = { "--data", "d" };
    auto plain = parseCommandLine(defaults, [](const char*) { return std::optional<std::string> {}; });
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->settings.listenPort, 1323);
    EXPECT_EQ(plain->settings.demoPassword, kDefaultDemoPassword);
    EXPECT_FALSE(plain->settings.seedDemo);

    EXPECT_FALSE(plain->settings.seedSmallTracks);

    const char* counted[] = { "--data", "d", "--seed-demo-tracks", "120", "--seed-demo-small" };
    auto seeded = parseCommandLine(counted, lookup);
    ASSERT_TRUE(seeded.has_value()) << seeded.error().message();
    EXPECT_TRUE(seeded->settings.seedDemo);
    EXPECT_EQ(seeded->settings.seedGeneratedTracks, 120);
    EXPECT_TRUE(seeded->settings.seedSmallTracks);

    for (auto bad : { std::vector<const char*> { "--listen", "1323", "--data", "d" },
             std::vector<const char*> { "--listen", "h:99999", "--data", "d" }, std::vector<const char*> { "--data" },
             std::vector<const char*> {}, std::vector<const char*> { "--data", "d", "--bogus" },
             std::vector<const char*> { "--data", "d", "--seed-demo-tracks", "-1" },
             std::vector<const char*> { "--data", "d", "--seed-demo-tracks", "1001" },
             std::vector<const char*> { "--data", "d", "--seed-demo-tracks", "12x" },
             std::vector<const char*> { "--data", "d", "--seed-demo-tracks" } })
        EXPECT_FALSE(parseCommandLine(bad, lookup).has_value());
}

} // namespace
} // namespace sonavell::devserver::testing
