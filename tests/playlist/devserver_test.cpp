// The catalogue client and its bound methods against the development API
// server over real HTTP.
#include "app/catalogue/catalogue_bindings.h"
#include "fixtures.h"
#include "server.h"
#include "support/recording_shell.h"

#include <gtest/gtest.h>

namespace sonavell::playlist {
namespace {

using nlohmann::json;
using testing::Connectivity;
using testing::folderEntries;
using testing::makeTempDir;
using testing::readFile;
using testing::RecordingShell;
using testing::trackConfig;
using app::CatalogueBindings;

constexpr std::size_t kPackageBytes = 100000;

// A package of exactly `size` bytes: the reader ignores bytes no section
// covers, so the encoded package is padded at its end.
std::vector<std::uint8_t> packageOfSize(const zevracore::Config& config, std::size_t size, std::vector<std::uint8_t> cover = { 0xFF, 0xD8, 0xFF, 0xD9 })
{
    auto encoded = zevracore::encodePackage(config, cover, {});
    EXPECT_TRUE(encoded) << encoded.error().message();
    EXPECT_LE(encoded->size(), size);
    encoded->resize(size, 0);
    return *encoded;
}

class DevServerPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::ServerOptions options;
        options.settings.listenPort = 0;
        options.settings.dataDir = makeTempDir("devserver");
        options.settings.logRequests = false;
        auto started = devserver::DevServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().message();
        server = std::move(*started);
        url = "http://127.0.0.1:" + std::to_string(server->port());

        httplib::Client http("127.0.0.1", server->port());
        auto registered = http.Post("/api/user", R"({"email":"listener@sonavell.test","password":"listen-well-1","firstName":"L","lastName":"S","phoneNumber":""})",
            "application/json");
        ASSERT_TRUE(registered);
        ASSERT_EQ(registered->status, 201) << registered->body;
        token = json::parse(registered->body).at("accessToken").get<std::string>();

        auto made = Client::create({ dataDir.string(), url, connectivity.probe(), std::chrono::seconds(10) });
        ASSERT_TRUE(made);
        client = std::make_shared<const Client>(std::move(*made));
    }

    void addTrack(const zevracore::Config& config, std::size_t size = 4096)
    {
        auto added = server->addTrack(packageOfSize(config, size));
        ASSERT_TRUE(added) << added.error().message();
    }

    std::filesystem::path dataDir = makeTempDir("data");
    Connectivity connectivity;
    RecordingShell shell;
    std::unique_ptr<devserver::DevServer> server;
    std::string url;
    std::string token;
    std::shared_ptr<const Client> client;
};

TEST_F(DevServerPeer, DownloadTrackStreamsThePackageWithProgressEventsToThePage)
{
    auto package = packageOfSize(trackConfig("big", "Big"), kPackageBytes);
    ASSERT_TRUE(server->addTrack(package));

    CatalogueBindings bindings(client, std::make_shared<const std::string>(dataDir.string()), shell, {});
    auto downloaded = bindings.DownloadTrack(token, "big");
    ASSERT_TRUE(downloaded) << downloaded.error().message();
    std::vector<std::int64_t> progress;
    for (auto const& event : shell.events()) {
        EXPECT_EQ(event.name, "download_progress_big");
        progress.push_back(event.value->at("progress").get<std::int64_t>());
    }
    EXPECT_EQ(progress, (std::vector<std::int64_t> { 32, 65, 98, 100 }));
    EXPECT_EQ(readFile(dataDir / "big.zevra"), std::string(package.begin(), package.end()));
    EXPECT_EQ(folderEntries(dataDir), std::vector<std::string> { "big.zevra" });
    EXPECT_EQ(client->GetTrackImageBytes(dataDir.string(), "big").value(), (std::vector<std::uint8_t> { 0xFF, 0xD8, 0xFF, 0xD9 }));
}

TEST_F(DevServerPeer, RefusedTokenAndNoConnectivityFailTheAddressRequest)
{
    addTrack(trackConfig("t1"));
    testing::ProgressRecord progress;
    EXPECT_EQ(client->DownloadTrack("not-a-token", progress.callback(), dataDir.string(), "t1").error().message(),
        "Failed to get pre-signed URL: Unauthorized");
    *connectivity.online = false;
    EXPECT_EQ(client->DownloadTrack(token, progress.callback(), dataDir.string(), "t1").error().message(), "Failed to get pre-signed URL");
    EXPECT_TRUE(folderEntries(dataDir).empty());
    EXPECT_TRUE(progress.values().empty());
}

TEST_F(DevServerPeer, FirstPageMergesLocalPackagesWithTheServersPage)
{
    addTrack(trackConfig("a", "server a"));
    addTrack(trackConfig("c", "server c"));
    testing::writePackage(dataDir, "b", trackConfig("b", "local b"));
    testing::writePackage(dataDir, "a", trackConfig("a", "local a"));

    CatalogueBindings bindings(client, std::make_shared<const std::string>(dataDir.string()), shell, [] { return std::string("http://localhost:1"); });
    playlist::Track query;
    query.Limit = 20;
    json page = bindings.GetPlaylist(token, query);
    ASSERT_TRUE(page["error"].is_null()) << page.dump();
    auto const& items = page["items"];
    ASSERT_EQ(items.size(), 3u) << page.dump();
    struct Expected {
        const char* id;
        const char* name;
        bool localOnly;
        bool downloaded;
    };
    const Expected expected[] = { { "a", "local a", false, true }, { "b", "local b", true, true }, { "c", "server c", false, false } };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(items[i]["trackId"], expected[i].id);
        EXPECT_EQ(items[i]["trackName"], expected[i].name);
        EXPECT_EQ(items[i]["localOnly"], expected[i].localOnly);
        EXPECT_EQ(items[i]["downloaded"], expected[i].downloaded);
    }

    query.Offset = 50;
    *connectivity.online = false;
    EXPECT_EQ(bindings.GetPlaylist(token, query), json::parse(R"({"items":[],"error":null})"));
    *connectivity.online = true;
    EXPECT_EQ(bindings.GetPlaylist("revoked", {}), json::parse(R"({"items":null,"error":"Unauthorized"})"));
}

TEST_F(DevServerPeer, PlaylistsRoundTripWithDownloadedDetails)
{
    addTrack(trackConfig("t1", "One"));
    addTrack(trackConfig("t2", "Two"));
    testing::writePackage(dataDir, "t1", trackConfig("t1", "One"));
    CatalogueBindings bindings(client, std::make_shared<const std::string>(dataDir.string()), shell, {});

    json created = bindings.CreatePlaylist(token, "Focus");
    ASSERT_TRUE(created.is_object()) << created.dump();
    std::string pid = created["id"];
    EXPECT_EQ(created["name"], "Focus");
    for (auto [trackId, order] : { std::pair { "t1", 0 }, std::pair { "t2", 1 } }) {
        json added = bindings.AddTrackToPlaylist(token, pid, trackId, order);
        EXPECT_TRUE(added["error"].is_null()) << added.dump();
        EXPECT_EQ(added["track"]["trackId"], trackId);
    }

    json listed = bindings.GetUserPlaylists(token);
    ASSERT_TRUE(listed["error"].is_null()) << listed.dump();
    EXPECT_EQ(listed["playlists"].size(), 1u);

    json playlist = bindings.GetUserPlaylist(token, pid);
    ASSERT_EQ(playlist["playlistTracks"].size(), 2u) << playlist.dump();
    EXPECT_EQ(playlist["playlistTracks"][0]["details"]["downloaded"], true);
    EXPECT_EQ(playlist["playlistTracks"][0]["details"]["downloadProgress"], 100);
    EXPECT_EQ(playlist["playlistTracks"][1]["details"]["downloaded"], false);

    EXPECT_TRUE(client->RenamePlaylist(token, pid, "Deep"));
    EXPECT_TRUE(client->ReorderTrackInPlaylist(token, pid, "t2", 0));
    EXPECT_TRUE(client->RemoveTrackFromPlaylist(token, pid, "t1"));
    EXPECT_TRUE(client->DeletePlaylist(token, pid));
    EXPECT_EQ(bindings.GetUserPlaylists(token), json::parse(R"({"playlists":[],"error":null})"));
    EXPECT_EQ(bindings.GetUserPlaylists("revoked"), json::parse(R"({"playlists":null,"error":"Unauthorized"})"));
}

TEST_F(DevServerPeer, RefusedPlaylistChangesAnswerTheServersMessageNotAnEmptyRecord)
{
    addTrack(trackConfig("t1", "One"));
    CatalogueBindings bindings(client, std::make_shared<const std::string>(dataDir.string()), shell, {});
    json created = bindings.CreatePlaylist(token, "Focus");
    ASSERT_TRUE(created.is_object()) << created.dump();
    std::string pid = created["id"];
    ASSERT_TRUE(bindings.AddTrackToPlaylist(token, pid, "t1", 0)["error"].is_null());

    EXPECT_EQ(bindings.AddTrackToPlaylist(token, pid, "t1", 1), json::parse(R"({"track":null,"error":"The track is already in the playlist"})"));
    EXPECT_EQ(bindings.AddTrackToPlaylist(token, pid, "nowhere", 1), json::parse(R"({"track":null,"error":"Track not found"})"));
    EXPECT_EQ(bindings.AddTrackToPlaylist(token, "no-such-playlist", "t1", 1), json::parse(R"({"track":null,"error":"Playlist not found"})"));

    EXPECT_TRUE(bindings.CreatePlaylist(token, "   ").is_null());
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_EQ(shell.errorLines()[0], "error creating playlist: the playlist name must hold 1 to 200 characters");
    auto renamed = client->RenamePlaylist(token, pid, "");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message(), "the playlist name must hold 1 to 200 characters");

    json listed = bindings.GetUserPlaylists(token);
    ASSERT_EQ(listed["playlists"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["playlists"][0]["name"], "Focus");
    EXPECT_EQ(listed["playlists"][0]["playlistTracks"].size(), 1u);
}

TEST_F(DevServerPeer, UploadedPackageComesBackThroughTheCatalogueAndItsCover)
{
    std::vector<std::uint8_t> cover = { 0xFF, 0xD8, 0x10, 0x20, 0xFF, 0xD9 };
    auto home = app::dataFolderFromHome();
    ASSERT_TRUE(home);
    std::filesystem::create_directories(*home);
    auto package = packageOfSize(trackConfig("mine", "My Track", "Ambient"), 5000, cover);
    { std::ofstream(std::filesystem::path(*home) / "mine.zevra", std::ios::binary).write(reinterpret_cast<const char*>(package.data()), package.size()); }

    CatalogueBindings bindings(client, std::make_shared<const std::string>(dataDir.string()), shell, {});
    auto uploaded = bindings.UploadZevraFile("mine", token);
    ASSERT_TRUE(uploaded) << uploaded.error().message();

    playlist::Track query;
    query.Limit = 10;
    query.SearchString = "my track";
    auto remote = client->FetchRemote(token, query);
    ASSERT_FALSE(remote.error);
    ASSERT_TRUE(remote.reply.Playlist.has_value());
    ASSERT_EQ(remote.reply.Playlist->size(), 1u);
    EXPECT_EQ(remote.reply.Playlist->front().config.TrackName, "My Track");

    EXPECT_EQ(bindings.GetCoverArt("mine"), "data:image/jpeg;base64," + zevracore::base64Encode(cover));

    auto presigned = client->GetPresignedImageURL(token, "mine");
    ASSERT_TRUE(presigned && *presigned);
    auto path = bindings.DownloadZevraFile((*presigned)->PresignedURL, "copy.zevra");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(readFile(*path), std::string(package.begin(), package.end()));
    auto tampered = bindings.DownloadZevraFile((*presigned)->PresignedURL + "0", "tampered.zevra");
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().message(), "bad status: 403 Forbidden");
    EXPECT_EQ(bindings.CheckZevraFilesExist({ "copy", "tampered" }), json::parse(R"({"copy":true,"tampered":false})"));
}

} // namespace
} // namespace sonavell::playlist
