// The catalogue, playlists and conversion that --seed-demo makes, checked
// over HTTP the way the page sees them. Seeding takes seconds, so the whole
// suite shares one seeded server (this executable runs as one test).

#include "cover_colour.h"
#include "data_store.h"
#include "demo_seed.h"
#include "object_storage.h"
#include "server.h"
#include "support/test_home.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace sonavell::devserver::testing {
namespace {

using namespace std::chrono_literals;

// The genre choices a listener has, as the page offers them ("Any Genre" aside).
const char* const kPageGenres[] = { "Pop", "Drum n Bass", "Ambient", "Lofi Hip Hop", "Hip Hop", "Electronica",
    "Orchestra", "House", "Techno & Trance", "Tropical House", "Tokyo Night Pop", "Drill", "Jersey Club", "Funk",
    "Rock", "World", "Soundtrack" };
const char* const kDemoNames[] = { "Neon Commute", "Waltz for Slow Mornings", "Deep Focus", "Bright Sprint",
    "Harbor Lights" };
constexpr int kGeneratedTracks = 60;
// Two accents closer than this (RGB distance) would look alike side by side.
constexpr double kMinColourDistance = 40.0;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return { text.begin(), text.end() }; }

int runZevraValidate(const std::filesystem::path& package, std::string& output)
{
    auto log = package.string() + ".log";
    auto command = std::string(ZEVRA_TOOL) + " validate '" + package.string() + "' >'" + log + "' 2>&1";
    int raw = std::system(command.c_str());
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class SeededServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dataDir = sonavell::testing::makeTempDir("seeded");
        start();
    }
    static void TearDownTestSuite() { stop(); }

    static Settings settings()
    {
        Settings settings;
        settings.listenHost = "127.0.0.1";
        settings.listenPort = 0;
        settings.dataDir = s_dataDir;
        settings.logRequests = false;
        settings.seedDemo = true;
        settings.seedGeneratedTracks = kGeneratedTracks;
        return settings;
    }
    static void start()
    {
        auto server = DevServer::start(ServerOptions { settings(), {} });
        ASSERT_TRUE(server.has_value()) << server.error().message();
        s_server = std::move(*server);
        s_client = std::make_unique<httplib::Client>("127.0.0.1", s_server->port());
        s_client->set_read_timeout(60, 0);
    }
    static void stop()
    {
        s_client.reset();
        s_server.reset();
    }

    static nlohmann::json postJson(const std::string& path, const nlohmann::json& body, const std::string& token = "")
    {
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        auto result = s_client->Post(path, headers, body.dump(), "application/json");
        EXPECT_TRUE(result && result->status / 100 == 2) << path << ": " << (result ? result->body : "no answer");
        return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
    }
    static nlohmann::json getJson(const std::string& path, const std::string& token)
    {
        auto result = s_client->Get(path, { { "Authorization", "Bearer " + token } });
        EXPECT_TRUE(result && result->status == 200) << path << ": " << (result ? result->body : "no answer");
        return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
    }
    static std::string fetch(const std::string& url)
    {
        auto base = s_server->baseUrl();
        EXPECT_EQ(url.rfind(base, 0), 0u) << url;
        auto result = s_client->Get(url.substr(base.size()));
        EXPECT_TRUE(result && result->status == 200) << url;
        return result ? result->body : std::string();
    }

    static std::string signIn()
    {
        auto reply = postJson("/api/user/login",
            { { "email", std::string(kDefaultDemoEmail) }, { "password", std::string(kDefaultDemoPassword) } });
        return reply.value("accessToken", std::string());
    }
    static nlohmann::json catalogue(const std::string& token, nlohmann::json query = nlohmann::json::object())
    {
        query["limit"] = 500;
        query["offset"] = 0;
        return postJson("/api/tracks", query, token).value("playlist", nlohmann::json::array());
    }

    static inline std::filesystem::path s_dataDir;
    static inline std::unique_ptr<DevServer> s_server;
    static inline std::unique_ptr<httplib::Client> s_client;
};

TEST_F(SeededServer, CatalogueFillsEveryGenreTempoClassAndShape)
{
    auto token = signIn();
    ASSERT_FALSE(token.empty());
    auto tracks = catalogue(token);
    ASSERT_EQ(tracks.size(), std::size(kDemoNames) + kGeneratedTracks);

    std::map<std::string, int> perGenre;
    std::set<std::string> names, signatures;
    int ai = 0;
    for (auto const& track : tracks) {
        SCOPED_TRACE(track.dump());
        ++perGenre[track.value("trackGenre", "")];
        EXPECT_TRUE(names.insert(track.value("trackName", "")).second) << "a name is used twice";
        EXPECT_FALSE(track.value("trackAuthor", "").empty());
        auto description = track.value("trackDescription", "");
        EXPECT_TRUE(!description.empty() && description.back() == '.');
        auto tempo = track.value("tempo", 0);
        EXPECT_GE(tempo, 60);
        EXPECT_LE(tempo, 175);
        signatures.insert(track["signature"].dump());
        auto const& levels = track["fileNamesSorted"];
        EXPECT_GE(levels.size(), 2u);
        EXPECT_LE(levels.size(), 5u);
        for (auto const& stems : levels) {
            EXPECT_GE(stems.size(), 1u);
            EXPECT_LE(stems.size(), 3u);
        }
        ai += track.value("isAIGenerated", false) ? 1 : 0;
    }
    for (const char* name : kDemoNames)
        EXPECT_TRUE(names.contains(name)) << name;
    for (const char* genre : kPageGenres)
        EXPECT_GE(perGenre[genre], 2) << genre;
    EXPECT_EQ(perGenre.size(), std::size(kPageGenres)) << "a genre outside the page's list";
    EXPECT_TRUE(signatures.contains("[4,4]") && signatures.contains("[3,4]"));
    // About a third AI-generated.
    EXPECT_GE(ai * 4, static_cast<int>(tracks.size()));
    EXPECT_LE(ai * 5, static_cast<int>(tracks.size()) * 2);

    // Each tempo class of the filter finds tracks, and together they find all.
    std::size_t classified = 0;
    for (const char* speed : { "low", "medium", "high" }) {
        auto found = catalogue(token, { { "speed", speed } });
        EXPECT_FALSE(found.empty()) << speed;
        classified += found.size();
    }
    EXPECT_EQ(classified, tracks.size());
    // The page sends genres in lower case.
    EXPECT_GE(catalogue(token, { { "genre", "drum n bass" } }).size(), 2u);
}

TEST_F(SeededServer, CoversAreJpegsWhoseAccentsDiffer)
{
    auto tracks = catalogue(signIn());
    ASSERT_FALSE(tracks.empty());
    std::vector<std::pair<std::string, Rgb>> accents;
    for (auto const& track : tracks) {
        auto id = track.value("trackId", "");
        auto result = s_client->Get("/api/track/" + id + "/cover");
        ASSERT_TRUE(result && result->status == 200) << id;
        auto image = decodeJpeg(bytesOf(result->body));
        ASSERT_TRUE(image.has_value()) << id << ": not a valid JPEG";
        auto accent = dominantColour(image->rgb);
        ASSERT_TRUE(accent.has_value()) << id;
        accents.emplace_back(id, *accent);
    }
    for (std::size_t i = 0; i < accents.size(); ++i)
        for (std::size_t j = i + 1; j < accents.size(); ++j) {
            auto const& [a, ca] = accents[i];
            auto const& [b, cb] = accents[j];
            double distance = std::hypot(ca[0] - cb[0], ca[1] - cb[1], ca[2] - cb[2]);
            EXPECT_GE(distance, kMinColourDistance) << a << " and " << b << " share an accent: rgb(" << ca[0] << ", "
                                                    << ca[1] << ", " << ca[2] << ") vs rgb(" << cb[0] << ", "
                                                    << cb[1] << ", " << cb[2] << ")";
        }
}

TEST_F(SeededServer, EveryPackagePassesValidation)
{
    auto token = signIn();
    auto tracks = catalogue(token);
    ASSERT_FALSE(tracks.empty());
    auto dir = sonavell::testing::makeTempDir("packages");
    for (auto const& track : tracks) {
        auto id = track.value("trackId", "");
        auto link = postJson("/api/zevravault/" + id + ".zevra", nlohmann::json::object(), token);
        auto bytes = fetch(link.value("presignedUrl", ""));
        auto path = dir / (id + ".zevra");
        std::ofstream(path, std::ios::binary) << bytes;
        std::string output;
        EXPECT_EQ(runZevraValidate(path, output), 0) << id << ": " << output;
        std::filesystem::remove(path);
    }
}

TEST_F(SeededServer, DemoAccountHasPlaylistsAndAFinishedConversion)
{
    auto token = signIn();
    auto playlists = getJson("/api/playlists", token).value("playlists", nlohmann::json::array());
    ASSERT_EQ(playlists.size(), 2u);
    for (auto const& playlist : playlists) {
        EXPECT_GE(playlist["playlistTracks"].size(), 3u) << playlist.dump();
        EXPECT_LE(playlist["playlistTracks"].size(), 6u) << playlist.dump();
    }

    // The conversion was queued by the seed and is finished by the server's
    // own worker.
    nlohmann::json conversion;
    for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
        auto conversions = getJson("/api/zevravault/conversions", token).value("conversions", nlohmann::json::array());
        ASSERT_EQ(conversions.size(), 1u);
        conversion = conversions[0];
        auto status = conversion.value("status", "");
        if (status != "QUEUED" && status != "PROCESSING")
            break;
    }
    ASSERT_EQ(conversion.value("status", ""), "SUCCESS") << conversion.dump();
    auto dir = sonavell::testing::makeTempDir("conversion");
    auto path = dir / (conversion.value("id", "") + ".zevra");
    std::ofstream(path, std::ios::binary) << fetch(conversion.value("download_url", ""));
    std::string output;
    EXPECT_EQ(runZevraValidate(path, output), 0) << output;
    EXPECT_TRUE(decodeJpeg(bytesOf(fetch(conversion.value("cover_url", "")))).has_value());
}

// Defined last, so it runs last: it stops the shared server.
TEST_F(SeededServer, SeedingAgainAddsOnlyWhatIsMissingOrOutdated)
{
    stop();
    auto store = DataStore::open(s_dataDir / "devserver.sqlite3");
    ASSERT_TRUE(store.has_value()) << store.error().message();
    auto storage = ObjectStorage::open(s_dataDir / "storage");
    ASSERT_TRUE(storage.has_value());

    auto again = seedDemo(**store, *storage, settings());
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->tracksAdded, 0);
    EXPECT_EQ(again->playlistsAdded, 0);
    EXPECT_FALSE(again->conversionQueued);

    // A track as an older version described it is made again.
    auto old = (*store)->track("demo-deep-focus");
    ASSERT_TRUE(old.has_value() && old->has_value());
    auto stale = **old;
    stale.config["trackGenre"] = "ambient drone";
    ASSERT_TRUE((*store)->putTrack(stale).has_value());
    auto renewed = seedDemo(**store, *storage, settings());
    ASSERT_TRUE(renewed.has_value()) << renewed.error().message();
    EXPECT_EQ(renewed->tracksAdded, 1);
    auto now = (*store)->track("demo-deep-focus");
    ASSERT_TRUE(now.has_value() && now->has_value());
    EXPECT_EQ((**now).config.value("trackGenre", ""), "Ambient");
}

} // namespace
} // namespace sonavell::devserver::testing
