#pragma once
// A development server on a free port with a fresh data folder, and a client
// that speaks to it over real HTTP.

#include "server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonavell::devserver::testing {

constexpr const char* kSigningKey = "test-signing-key";
constexpr const char* kPassword = "correct-horse";

struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    nlohmann::json json() const;
};

struct TrackSpec {
    std::string id;
    std::string name;
    std::string author = "Someone";
    std::string genre = "Pop";
    std::string description;
    std::int64_t tempo = 120;
    bool ai = false;
};

// A small but complete package: two levels, fake stem bytes, a cover whose
// bytes name the track (so a test can tell covers apart).
std::vector<std::uint8_t> makePackage(const TrackSpec& spec);
std::string coverBytesOf(const std::string& trackId);

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the server on the same data folder with m_settings.
    void startServer(ConversionEngine engine = {});
    void stopServer();

    Reply get(const std::string& path, const std::string& token = "");
    Reply post(const std::string& path, const nlohmann::json& body, const std::string& token = "");
    Reply postRaw(const std::string& path, const std::string& body, const std::string& contentType,
        const std::string& token = "");
    Reply put(const std::string& path, const nlohmann::json& body, const std::string& token = "");
    Reply patch(const std::string& path, const nlohmann::json& body, const std::string& token = "");
    Reply del(const std::string& path, const std::string& token = "");
    Reply postForm(const std::string& path, const httplib::MultipartFormDataItems& items, const std::string& token);
    // GET of a full address the server handed out (pre-signed links, covers).
    Reply fetch(const std::string& url);

    // Registers a user and answers the access token.
    std::string registerUser(const std::string& email);
    void uploadTrack(const TrackSpec& spec, const std::string& token, bool approve = true);

    std::filesystem::path m_dataDir;
    Settings m_settings;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace sonavell::devserver::testing
