#pragma once
// The development API server for end-to-end tests: in this process, on a free
// loopback port, with a fresh data folder, optionally seeded with the demo
// account and demo tracks. It remembers every request it answered, so a test
// can tell what the page asked for (and that it asked for nothing), and it
// speaks plain HTTP for the test's own set-up steps.
//
//     auto api = ApiServer::start();                  // ASSERT_TRUE(api)
//     auto app = AppSession::start({.serverURL = (*api)->baseUrl()});
//     auto account = (*api)->registerUser("ann@example.test", "correct-horse");
//
// Thread contract: any thread; requests are recorded from the server's threads.

#include "common/error.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::devserver {
class DevServer;
struct Settings;
}

namespace sonavell::e2e {

struct HttpReply {
    int status = 0;
    std::string body;
    std::string location; // the Location header of a redirect
    nlohmann::json json() const; // null when the body is not JSON
};

// One request to any http address (no redirects followed); the error is a
// failed connection. `token` adds "Authorization: Bearer <token>".
ErrorOr<HttpReply> httpRequest(std::string_view method, std::string_view url, std::string_view body = {},
    std::string_view token = {});

struct SeenRequest {
    std::string method;
    std::string path;
    int status = 0;
};

enum class Seed { Nothing, DemoContent };

class ApiServer {
public:
    static ErrorOr<std::unique_ptr<ApiServer>> start(Seed seed = Seed::Nothing);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // "http://127.0.0.1:<port>", what the app is pointed at; the same after
    // a restart.
    std::string baseUrl() const;
    devserver::DevServer& server() { return *m_server; }

    // Every request answered so far, in order.
    std::vector<SeenRequest> requests() const;
    std::size_t countRequests(std::string_view method, std::string_view path) const;

    // The demo account of Seed::DemoContent.
    std::string demoEmail() const;
    std::string demoPassword() const;

    // Account set-up without the page: answers the sign-in result.
    ErrorOr<nlohmann::json> registerUser(std::string_view email, std::string_view password,
        std::string_view firstName = "Test", std::string_view lastName = "Listener");
    // Makes the token unknown to the server, as an expired sign-in would.
    ErrorOr<void> revokeToken(std::string_view token);
    // Lists a package in the catalogue.
    ErrorOr<void> addTrack(std::span<const std::uint8_t> package);

    // A slow network for one track: its package downloads answer with their
    // headers, then send nothing until releasePackage (or the server's end).
    void holdPackage(std::string_view trackId);
    void releasePackage(std::string_view trackId);
    // Downloads of the track's package waiting in a hold right now.
    std::size_t heldDownloads(std::string_view trackId) const;

    // The server goes away as it would for a listener whose network dropped:
    // its port refuses connections until restart(), which listens on the same
    // port again with the same accounts, sign-ins and catalogue. Release held
    // packages before stopping.
    void stop();
    ErrorOr<void> restart();

private:
    ApiServer() = default;
    ErrorOr<void> listen(const devserver::Settings& settings);
    void waitWhileHeld(std::string_view key);

    std::unique_ptr<devserver::DevServer> m_server;
    // What a restart listens with: the port and data of the first start.
    std::unique_ptr<devserver::Settings> m_settings;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_requests;
    std::condition_variable m_released;
    std::set<std::string, std::less<>> m_heldKeys;
    std::vector<std::string> m_waitingKeys; // one entry per held download
    bool m_ending = false;
};

} // namespace sonavell::e2e
