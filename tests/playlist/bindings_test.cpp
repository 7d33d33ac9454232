#include "app/catalogue/catalogue_bindings.h"
#include "app/bound_methods.h"
#include "fixtures.h"
#include "support/ports.h"
#include "support/recording_shell.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace sonavell::app {
namespace {

using nlohmann::json;
using testing::Connectivity;
using testing::makeTempDir;
using testing::RecordingShell;
using testing::TestServer;
using testing::trackConfig;
using testing::writePackage;

// A reply body that announces 1000 bytes and breaks off after 11.
constexpr const char* kCutBody = "<cut>";

// The data folder below the test's fresh HOME, as start-up makes it.
std::filesystem::path homeDataDir()
{
    auto dir = dataFolderFromHome();
    EXPECT_TRUE(dir);
    std::filesystem::create_directories(*dir);
    return *dir;
}

class Bindings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(homeDataDir());
        dataDir = homeDataDir();
        auto reply = [this](const httplib::Request& request, httplib::Response& response) {
            auto routed = replies.find(request.method + " " + request.path);
            if (routed == replies.end()) {
                response.status = 404;
                return;
            }
            response.status = routed->second.first;
            if (routed->second.second == kCutBody) {
                response.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write("{\"playlist\"", 11);
                    return false;
                });
                return;
            }
            response.set_content(routed->second.second, "application/json");
        };
        for (auto pattern : { R"(/api/.*)", R"(/store/.*)" }) {
            server.server.Get(pattern, reply);
            server.server.Post(pattern, reply);
        }
        server.start();
        auto made = playlist::Client::create({ dataDir.string(), server.url(), connectivity.probe(), std::chrono::seconds(5) });
        ASSERT_TRUE(made);
        client = std::make_shared<const playlist::Client>(std::move(*made));
        bindings.emplace(client, std::make_shared<const std::string>(dataDir.string()), shell, [] { return std::string("http://localhost:45999"); });
    }

    // Handlers read this map; tests fill it before they call.
    std::map<std::string, std::pair<int, std::string>> replies;
    std::filesystem::path dataDir;
    Connectivity connectivity;
    RecordingShell shell;
    TestServer server;
    std::shared_ptr<const playlist::Client> client;
    std::optional<CatalogueBindings> bindings;
};

TEST_F(Bindings, GetPlaylistMarksPresentPackagesAndReportsUnauthorizedAlone)
{
    writePackage(dataDir, "a", trackConfig("a", "local a"));
    replies["POST /api/tracks"] = { 200, R"({"playlist":[{"trackId":"c","downloaded":false},{"trackId":"a"}]})" };

    json page = bindings->GetPlaylist("tok", {});
    EXPECT_TRUE(page["error"].is_null());
    ASSERT_EQ(page["items"].size(), 2u);
    EXPECT_EQ(page["items"][0]["trackId"], "a");
    EXPECT_EQ(page["items"][0]["downloadProgress"], 100);
    EXPECT_EQ(page["items"][1]["trackId"], "c");
    EXPECT_EQ(page["items"][1]["downloaded"], false);

    replies["POST /api/tracks"] = { 401, "{}" };
    EXPECT_EQ(bindings->GetPlaylist("tok", {}), json::parse(R"({"items":null,"error":"Unauthorized"})"));
}

TEST_F(Bindings, GetPlaylistSwallowsOtherErrorsAndSaysWhatIsMissing)
{
    // A reply whose body breaks off cannot be read.
    writePackage(dataDir, "a", trackConfig("a"));
    replies["POST /api/tracks"] = { 200, kCutBody };
    EXPECT_EQ(bindings->GetPlaylist("tok", {}), json::parse(R"({"items":null,"error":null})"));

    CatalogueBindings noClient(nullptr, std::make_shared<const std::string>(dataDir.string()), shell, {});
    EXPECT_EQ(noClient.GetPlaylist("tok", {})["error"], "Playlist client not initialized");
    EXPECT_EQ(noClient.GetLocalTracks()["error"], "Playlist client not initialized");
    CatalogueBindings noFolder(client, nullptr, shell, {});
    EXPECT_EQ(noFolder.GetPlaylist("tok", {}), json::parse(R"({"items":null,"error":"Playlist directory not initialized"})"));
    EXPECT_EQ(noFolder.GetLocalTracks()["error"], "Playlist directory not initialized");
    EXPECT_EQ(noFolder.DownloadTrack("tok", "t").error().message(), "Playlist directory not initialized");
}

TEST_F(Bindings, SeeTheClientAndFolderThatStartUpMakesLater)
{
    // App exists before start-up makes the data folder and the client.
    std::shared_ptr<const playlist::Client> late;
    std::shared_ptr<const std::string> lateDir;
    CatalogueBindings early([&] { return late; }, [&] { return lateDir; }, shell, {});
    EXPECT_EQ(early.GetLocalTracks()["error"], "Playlist client not initialized");
    late = client;
    EXPECT_EQ(early.GetLocalTracks()["error"], "Playlist directory not initialized");
    lateDir = std::make_shared<const std::string>(dataDir.string());
    writePackage(dataDir, "later", trackConfig("later"));
    EXPECT_EQ(early.GetLocalTracks()["items"][0]["trackId"], "later");
}

TEST_F(Bindings, GetLocalTracksPointsCoversAtTheImageService)
{
    EXPECT_EQ(bindings->GetLocalTracks(), json::parse(R"({"items":null,"error":null})"));

    writePackage(dataDir, "x1", trackConfig("x1", "Local"));
    json local = bindings->GetLocalTracks();
    ASSERT_EQ(local["items"].size(), 1u);
    auto const& item = local["items"][0];
    EXPECT_EQ(item["coverSrc"], "http://localhost:45999/track/x1/cover.jpg");
    EXPECT_EQ(item["localOnly"], true);
    EXPECT_EQ(item["downloaded"], true);
    EXPECT_EQ(item["trackName"], "Local");

    std::filesystem::remove_all(dataDir);
    EXPECT_EQ(bindings->GetLocalTracks(), json::parse(R"({"items":[],"error":null})"));
}

TEST_F(Bindings, GetTrackAnswersOnlyForPresentPackagesWithoutOpeningThem)
{
    EXPECT_TRUE(bindings->GetTrack("nope").is_null());
    EXPECT_TRUE(bindings->GetTrack("../store").is_null());
    { std::ofstream(dataDir / "raw.zevra") << "not opened"; }
    json track = bindings->GetTrack("raw");
    EXPECT_EQ(track["trackId"], "raw");
    EXPECT_EQ(track["trackName"], "");
    EXPECT_EQ(track["downloaded"], true);
    EXPECT_EQ(track["downloadProgress"], 100);
}

TEST_F(Bindings, UserPlaylistsNeedATokenAndPassErrorsAsText)
{
    EXPECT_EQ(bindings->GetUserPlaylists(""), json::parse(R"({"playlists":null,"error":"Empty access token"})"));
    EXPECT_TRUE(bindings->GetUserPlaylist("", "p1").is_null());
    EXPECT_TRUE(server.requests().empty());

    replies["GET /api/playlists"] = { 200, R"({"playlists":[],"error":"server note"})" };
    EXPECT_EQ(bindings->GetUserPlaylists("tok"), json::parse(R"({"playlists":[],"error":null})"));
    replies["GET /api/playlists"] = { 401, "" };
    EXPECT_EQ(bindings->GetUserPlaylists("tok"), json::parse(R"({"playlists":null,"error":"Unauthorized"})"));
    replies["GET /api/playlists"] = { 200, "not json" };
    EXPECT_FALSE(bindings->GetUserPlaylists("tok")["error"].get<std::string>().empty());
}

TEST_F(Bindings, GetUserPlaylistReturnsTheFirstMatchWithDownloadedDetails)
{
    writePackage(dataDir, "t1", trackConfig("t1"));
    replies["GET /api/playlists"] = { 200, R"({"playlists":[
        {"id":"p0","name":"Other"},
        {"id":"p1","name":"First","playlistTracks":[
            {"order":0,"playlistId":"p1","trackId":"t1","details":{"trackId":"t1"}},
            {"order":1,"playlistId":"p1","trackId":"t2","details":{"trackId":"t2"}},
            {"order":2,"playlistId":"p1","trackId":"t1","details":null}]},
        {"id":"p1","name":"Second"}]})" };
    json found = bindings->GetUserPlaylist("tok", "p1");
    EXPECT_EQ(found["name"], "First");
    auto const& tracks = found["playlistTracks"];
    EXPECT_EQ(tracks[0]["details"]["downloaded"], true);
    EXPECT_EQ(tracks[0]["details"]["downloadProgress"], 100);
    EXPECT_EQ(tracks[1]["details"]["downloaded"], false);
    EXPECT_TRUE(tracks[2]["details"].is_null());
    EXPECT_TRUE(bindings->GetUserPlaylist("tok", "P1").is_null());
}

TEST_F(Bindings, CreateAndAddReportFailuresTheirOwnWay)
{
    replies["POST /api/playlist"] = { 201, R"({"id":"p9","name":"New"})" };
    EXPECT_EQ(bindings->CreatePlaylist("tok", "New")["id"], "p9");
    replies["POST /api/playlist/track"] = { 200, R"({"order":3,"playlistId":"p9","trackId":"t"})" };
    json added = bindings->AddTrackToPlaylist("tok", "p9", "t", 3);
    EXPECT_EQ(added["track"]["order"], 3);
    EXPECT_TRUE(added["error"].is_null());

    replies["POST /api/playlist/track"] = { 401, "" };
    EXPECT_EQ(bindings->AddTrackToPlaylist("tok", "p9", "t", 3), json::parse(R"({"track":null,"error":"Unauthorized"})"));

    *connectivity.online = false;
    EXPECT_TRUE(bindings->CreatePlaylist("tok", "New").is_null());
    EXPECT_EQ(shell.errorLines(), std::vector<std::string> { "error creating playlist: No internet connection" });
    EXPECT_EQ(bindings->AddTrackToPlaylist("tok", "p9", "t", 3)["error"], "No internet connection");
}

TEST_F(Bindings, ConcurrentCallsEachSendTheirOwnToken)
{
    replies["GET /api/playlists"] = { 200, R"({"playlists":[]})" };
    constexpr int kCalls = 16;
    std::vector<std::future<json>> calls;
    for (int i = 0; i < kCalls; ++i)
        calls.push_back(std::async(std::launch::async, [this, i] { return bindings->GetUserPlaylists("token-" + std::to_string(i)); }));
    for (auto& call : calls)
        EXPECT_TRUE(call.get()["error"].is_null());

    std::multiset<std::string> sent;
    for (auto const& request : server.requests())
        sent.insert(request.header("Authorization"));
    std::multiset<std::string> expected;
    for (int i = 0; i < kCalls; ++i)
        expected.insert("Bearer token-" + std::to_string(i));
    EXPECT_EQ(sent, expected);
}

TEST_F(Bindings, HandlersDecodeTheirArgumentsAndRefuseWrongOnes)
{
    BoundMethodTable methods;
    bindings->bind(methods);
    struct Table {
        BoundMethodTable& methods;
        auto operator[](const std::string& name)
        {
            return [this, name](const json& arguments) { return methods.dispatch(name, arguments); };
        }
        bool contains(const std::string& name) const { return methods.contains(name); }
    } table { methods };
    for (auto name : { "GetPlaylist", "GetLocalTracks", "GetTrack", "DownloadTrack", "GetCoverArt", "GetUserPlaylists", "GetUserPlaylist",
             "CreatePlaylist", "AddTrackToPlaylist", "DownloadZevraFile", "CheckZevraFilesExist", "UploadZevraFile" })
        EXPECT_TRUE(table.contains(name)) << name;

    replies["POST /api/tracks"] = { 200, R"({"playlist":[{"trackId":"r1","tempo":100},{"trackId":"r2","tempo":200}]})" };
    auto page = table["GetPlaylist"](json::parse(R"(["tok", {"limit": 5, "offset": 0}])"));
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)["items"].size(), 2u);
    EXPECT_EQ(server.requests().back().body, R"({"limit":5,"offset":0})");

    EXPECT_FALSE(table["GetPlaylist"](json::parse(R"(["tok", {"limit": "five"}])")));
    EXPECT_FALSE(table["AddTrackToPlaylist"](json::parse(R"(["tok", "p", "t"])")));
    EXPECT_FALSE(table["GetTrack"](json::array()));

    auto exists = table["CheckZevraFilesExist"](json::parse(R"([[]])"));
    ASSERT_TRUE(exists);
    EXPECT_EQ(*exists, json::object());
}

TEST_F(Bindings, DownloadTrackFailsWithTheClientsErrorAndWritesNothingOffline)
{
    *connectivity.online = false;
    BoundMethodTable methods;
    bindings->bind(methods);
    auto result = methods.dispatch("DownloadTrack", json::parse(R"(["tok", "t1"])"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to get pre-signed URL");
    EXPECT_TRUE(testing::folderEntries(dataDir).empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Bindings, CoverArtIsADataURLOrEmptyWithALogLine)
{
    writePackage(dataDir, "c1", trackConfig("c1"), { 1, 2, 3 });
    EXPECT_EQ(bindings->GetCoverArt("c1"), "data:image/jpeg;base64,AQID");
    { std::ofstream(dataDir / "bad.zevra") << "x"; }
    EXPECT_EQ(bindings->GetCoverArt("bad"), "");
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_TRUE(shell.errorLines()[0].starts_with("error getting cover art: "));
}

TEST_F(Bindings, VaultDownloadWritesTheFileWholeOrNotAtAll)
{
    replies["GET /store/ok"] = { 200, "package-bytes" };
    auto path = bindings->DownloadZevraFile(server.url() + "/store/ok", "conv1.zevra");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, (dataDir / "conv1.zevra").string());
    EXPECT_EQ(testing::readFile(*path), "package-bytes");
    // The user's own, as the rest of ~/.sonavell.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(*path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dataDir).permissions(), fs::perms::owner_all);

    auto missing = bindings->DownloadZevraFile(server.url() + "/store/gone", "conv2.zevra");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "bad status: 404 Not Found");
    EXPECT_TRUE(shell.errorLines().empty());

    auto unreachable = bindings->DownloadZevraFile("http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()) + "/x", "conv3.zevra");
    ASSERT_FALSE(unreachable);
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_TRUE(shell.errorLines()[0].starts_with("error downloading file: "));

    EXPECT_FALSE(bindings->DownloadZevraFile(server.url() + "/store/ok", "../escape.zevra"));
    EXPECT_EQ(testing::folderEntries(dataDir), std::vector<std::string> { "conv1.zevra" });

    json exists = bindings->CheckZevraFilesExist({ "conv1", "conv2", "conv1" });
    EXPECT_EQ(exists, json::parse(R"({"conv1":true,"conv2":false})"));
}

TEST_F(Bindings, UploadSendsTheMultipartFormWithAutoApprove)
{
    replies["POST /api/zevravault"] = { 201, "{}" };
    writePackage(dataDir, "up1", trackConfig("up1"));
    auto bytes = testing::readFile(dataDir / "up1.zevra");

    auto uploaded = bindings->UploadZevraFile("up1", "tok");
    ASSERT_TRUE(uploaded) << uploaded.error().message();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/zevravault");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_TRUE(requests[0].header("Content-Type").starts_with("multipart/form-data; boundary="));
    auto const& parts = requests[0].files;
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_TRUE(parts.count("file") == 1 && parts.count("autoApprove") == 1);
    auto const& file = parts.find("file")->second;
    EXPECT_EQ(file.filename, "up1.zevra");
    EXPECT_EQ(file.content_type, "application/octet-stream");
    EXPECT_EQ(file.content, bytes);
    EXPECT_EQ(parts.find("autoApprove")->second.content, "true");

    replies["POST /api/zevravault"] = { 413, "too large" };
    EXPECT_EQ(bindings->UploadZevraFile("up1", "tok").error().message(), "upload failed with status 413: too large");
    EXPECT_EQ(bindings->UploadZevraFile("absent", "tok").error().message(), "file does not exist: absent.zevra");
    EXPECT_TRUE(shell.errorLines().empty());
}

} // namespace
} // namespace sonavell::app
