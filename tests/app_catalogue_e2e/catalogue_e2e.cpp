// The catalogue in the real application: the page's bound methods reach a
// development API server over HTTP, a download lands in the data folder and
// plays, and its cover is served both as a data URL and by the image service.

#include "devserver/server.h"
#include "demogen/fixture.h"
#include "e2e/app_session.h"
#include "support/test_home.h"
#include "utilities/config/config.h"
#include "zevracore/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <httplib.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = kConditionTimeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

demogen::FixtureSpec trackSpec(std::string name, std::uint32_t seed)
{
    demogen::FixtureSpec spec;
    spec.stemsPerLevel = { 1, 1 };
    spec.secondsPerStem = 2.0;
    spec.trackName = std::move(name);
    spec.seed = seed;
    return spec;
}

class CatalogueEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::ServerOptions options;
        options.settings.listenPort = 0;
        options.settings.dataDir = testing::makeTempDir("devserver");
        options.settings.logRequests = false;
        auto started = devserver::DevServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().message();
        server = std::move(*started);

        httplib::Client http("127.0.0.1", server->port());
        auto registered = http.Post("/api/user",
            R"({"email":"listener@sonavell.test","password":"listen-well-1","firstName":"L","lastName":"S","phoneNumber":""})",
            "application/json");
        ASSERT_TRUE(registered);
        ASSERT_EQ(registered->status, 201) << registered->body;
        token = json::parse(registered->body).at("accessToken").get<std::string>();

        // Packages made outside the app, then listed by the server only.
        auto staging = testing::makeTempDir("server-packages");
        for (auto [id, seed] : { std::pair { "remote-a", 1u }, std::pair { "remote-c", 2u } }) {
            auto made = demogen::makeFixturePackage(staging, id, trackSpec(std::string("Server ") + id, seed));
            ASSERT_TRUE(made) << made.error().message();
            auto bytes = readFile(made->path);
            remotePackages[id] = bytes;
            remoteCovers[id] = made->cover;
            auto added = server->addTrack(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ASSERT_TRUE(added) << added.error().message();
        }

        // The app inherits these through the driver.
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        auto app = AppSession::start({ .serverURL = fmt::format("http://127.0.0.1:{}", server->port()) });
        ASSERT_TRUE(app) << app.error().message();
        session = std::move(*app);
        data = session->home() / ".sonavell" / "data";
        ASSERT_TRUE(eventually([&] { return fs::is_directory(data); }));
    }

    void TearDown() override
    {
        session.reset();
        if (server)
            server->stop();
    }

    json call(std::string_view method, json arguments = json::array())
    {
        auto answer = session->callWith(method, arguments);
        EXPECT_TRUE(answer) << method << ": " << (answer ? "" : answer.error().message());
        return answer ? *answer : json();
    }

    std::unique_ptr<devserver::DevServer> server;
    std::unique_ptr<AppSession> session;
    std::string token;
    std::map<std::string, std::string> remotePackages;
    std::map<std::string, std::vector<std::uint8_t>> remoteCovers;
    fs::path data;
};

TEST_F(CatalogueEndToEnd, BrowseDownloadPlayAndShowTheCover)
{
    auto local = demogen::makeFixturePackage(data, "local-b", trackSpec("Local b", 3));
    ASSERT_TRUE(local) << local.error().message();

    // The first page merges the server's tracks with the package already here.
    json page = call("GetPlaylist", json::array({ token, { { "limit", 20 }, { "offset", 0 } } }));
    ASSERT_TRUE(page.contains("items") && page["items"].is_array()) << page.dump();
    EXPECT_TRUE(page.value("error", json()).is_null()) << page.dump();
    struct Seen {
        bool downloaded;
        bool localOnly;
        std::string name;
    };
    std::map<std::string, Seen> seen;
    for (auto const& item : page["items"])
        seen[item.at("trackId").get<std::string>()] = { item.at("downloaded").get<bool>(), item.at("localOnly").get<bool>(), item.at("trackName").get<std::string>() };
    ASSERT_EQ(seen.size(), 3u) << page.dump();
    EXPECT_TRUE(seen["local-b"].downloaded && seen["local-b"].localOnly);
    EXPECT_EQ(seen["local-b"].name, "Local b");
    for (auto id : { "remote-a", "remote-c" }) {
        EXPECT_FALSE(seen[id].downloaded || seen[id].localOnly) << id;
        EXPECT_EQ(seen[id].name, std::string("Server ") + id);
    }

    // The download reports its progress to the page and leaves the whole package.
    ASSERT_TRUE(session->subscribe("download_progress_remote-a"));
    EXPECT_TRUE(call("DownloadTrack", json::array({ token, "remote-a" })).is_null());
    // Events reach the page on their own path, not with the call's answer.
    std::vector<std::int64_t> progress;
    ASSERT_TRUE(eventually([&] {
        auto events = session->events();
        progress.clear();
        for (auto const& event : events ? *events : std::vector<ReceivedEvent> {})
            if (event.name == "download_progress_remote-a")
                progress.push_back(event.value.at("progress").get<std::int64_t>());
        return !progress.empty() && progress.back() == 100;
    })) << ::testing::PrintToString(progress);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(readFile(data / "remote-a.zevra"), remotePackages["remote-a"]);
    EXPECT_TRUE(call("GetTrack", json::array({ "remote-a" })).value("downloaded", false));

    // The downloaded track plays.
    ASSERT_TRUE(session->subscribe("levelUpdate"));
    call("Play", json::array({ "remote-a", 0, 0.0, 0.0 }));
    EXPECT_EQ(call("GetStatus"), (json { { "isPlaying", true }, { "currentTrackId", "remote-a" } }));
    auto level = session->waitForEvent("levelUpdate");
    ASSERT_TRUE(level) << level.error().message();
    EXPECT_EQ(level->value.value("currentLevel", -1), 0);
    EXPECT_GT(level->value.value("maxLevel", 0), 0);
    call("Stop");

    // Its cover as a data URL, read from the package; the track still on the
    // server gets its cover from there.
    auto dataURL = [](const std::vector<std::uint8_t>& cover) { return "data:image/jpeg;base64," + zevracore::base64Encode(cover); };
    EXPECT_EQ(call("GetCoverArt", json::array({ "remote-a" })), dataURL(remoteCovers["remote-a"]));
    EXPECT_EQ(call("GetCoverArt", json::array({ "remote-c" })), dataURL(remoteCovers["remote-c"]));

    // The image service the page is pointed at serves the same cover.
    auto imageServer = call("GetAppConfig").value("imageServerURL", std::string());
    ASSERT_TRUE(imageServer.starts_with("http://localhost:")) << imageServer;
    httplib::Client images(imageServer);
    auto served = images.Get("/track/remote-a/cover.jpg");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, std::string(remoteCovers["remote-a"].begin(), remoteCovers["remote-a"].end()));
}

} // namespace
} // namespace sonavell::e2e
