#include "fixtures.h"
#include "support/ports.h"

#include <gtest/gtest.h>

namespace sonavell::playlist {
namespace {

using testing::Connectivity;
using testing::makeClient;
using testing::makeTempDir;
using testing::TestServer;

// Every playlist route answers `status` with `body`.
class PlaylistOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto reply = [this](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        };
        server.server.Get("/api/playlists", reply);
        server.server.Post("/api/playlist", reply);
        server.server.Patch(R"(/api/playlist/[^/]+)", reply);
        server.server.Delete(R"(/api/playlist/[^/]+)", reply);
        server.server.Post("/api/playlist/track", reply);
        server.server.Patch("/api/playlist/track", reply);
        server.server.Delete(R"(/api/playlist/[^/]+/track/[^/]+)", reply);
        server.start();
    }

    Client client() { return makeClient(makeTempDir("data"), server.url(), connectivity); }

    TestServer server;
    Connectivity connectivity;
    int status = 200;
    std::string body = "{}";
};

TEST_F(PlaylistOperations, SendTheirRequestShapes)
{
    auto c = client();
    body = R"({"id":"p1","name":"Focus","playlistTracks":[]})";
    ASSERT_TRUE(c.CreatePlaylist("tok", "Focus"));
    ASSERT_TRUE(c.RenamePlaylist("tok", "p1", "Deep"));
    body = R"({"order":2,"playlistId":"p1","trackId":"t9"})";
    ASSERT_TRUE(c.AddTrackToPlaylist("tok", "p1", "t9", 2));
    ASSERT_TRUE(c.ReorderTrackInPlaylist("tok", "p1", "t9", 0));
    ASSERT_TRUE(c.DeletePlaylist("tok", "p1"));
    ASSERT_TRUE(c.RemoveTrackFromPlaylist("tok", "p1", "t9"));
    body = R"({"playlists":[]})";
    ASSERT_TRUE(c.GetUserPlaylists("tok"));

    struct Expected {
        const char* method;
        const char* path;
        const char* body;
        bool json;
    };
    const Expected expected[] = {
        { "POST", "/api/playlist", R"({"name":"Focus"})", true },
        { "PATCH", "/api/playlist/p1", R"({"name":"Deep"})", true },
        { "POST", "/api/playlist/track", R"({"playlistId":"p1","trackId":"t9","order":2})", true },
        { "PATCH", "/api/playlist/track", R"({"playlistId":"p1","trackId":"t9","order":0})", true },
        { "DELETE", "/api/playlist/p1", "", false },
        { "DELETE", "/api/playlist/p1/track/t9", "", false },
        { "GET", "/api/playlists", "", true },
    };
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].path, expected[i].path);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer tok");
        EXPECT_EQ(requests[i].header("Content-Type"), expected[i].json ? "application/json" : "");
    }
}

TEST_F(PlaylistOperations, ReadStatusesAsTheServerMeansThem)
{
    auto c = client();

    status = 401;
    EXPECT_EQ(c.CreatePlaylist("tok", "x").error().message(), "Unauthorized");
    EXPECT_EQ(c.AddTrackToPlaylist("tok", "p", "t", 1).error().message(), "Unauthorized");
    EXPECT_EQ(c.DeletePlaylist("tok", "p").error().message(), "Unauthorized");
    EXPECT_EQ(c.GetUserPlaylists("tok").error().message(), "Unauthorized");
    EXPECT_TRUE(c.GetUserPlaylists("tok").error().is(ErrorKind::Unauthorized));
    // A server's own words that read the same are not a refused token.
    status = 403;
    body = R"({"message":"Unauthorized"})";
    auto forbidden = c.GetUserPlaylists("tok");
    EXPECT_EQ(forbidden.error().message(), "Unauthorized");
    EXPECT_FALSE(forbidden.error().is(ErrorKind::Unauthorized));

    // A refusal carries the server's own words, else the status line; an
    // error body never turns into an empty record.
    struct Refusal {
        int status;
        const char* body;
        const char* error;
    };
    const Refusal refusals[] = {
        { 409, R"({"Code":"internal.conflict","Msg":"already there","message":"The track is already in the playlist"})", "The track is already in the playlist" },
        { 400, R"({"Msg":"name is blank"})", "name is blank" },
        { 500, R"({"id":"p7","name":"kept"})", "500 Internal Server Error" },
        { 503, "Service Unavailable", "503 Service Unavailable" },
        { 404, R"({"message":""})", "404 Not Found" },
    };
    for (auto const& refusal : refusals) {
        SCOPED_TRACE(refusal.status);
        status = refusal.status;
        body = refusal.body;
        EXPECT_EQ(c.CreatePlaylist("tok", "x").error().message(), refusal.error);
        EXPECT_EQ(c.RenamePlaylist("tok", "p", "x").error().message(), refusal.error);
        EXPECT_EQ(c.AddTrackToPlaylist("tok", "p", "t", 1).error().message(), refusal.error);
        EXPECT_EQ(c.ReorderTrackInPlaylist("tok", "p", "t", 1).error().message(), refusal.error);
        EXPECT_EQ(c.GetUserPlaylists("tok").error().message(), refusal.error);
    }
    status = 500;
    EXPECT_EQ(c.DeletePlaylist("tok", "p").error().message(), "500 Internal Server Error");
    body = R"({"message":"locked"})";
    EXPECT_EQ(c.RemoveTrackFromPlaylist("tok", "p", "t").error().message(), "locked");

    // Deleting what is already gone is done.
    status = 404;
    EXPECT_TRUE(c.DeletePlaylist("tok", "p"));
    EXPECT_TRUE(c.RemoveTrackFromPlaylist("tok", "p", "t"));

    status = 201;
    body = R"({"id":"p7","name":"kept"})";
    auto created = c.CreatePlaylist("tok", "x");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->ID, "p7");
    EXPECT_FALSE(created->PlaylistTracks.has_value());
    body = "Created";
    EXPECT_FALSE(c.CreatePlaylist("tok", "x"));

    status = 200;
    body = R"({"playlists":[{"id":"p1","name":"A","playlistTracks":[{"order":1,"playlistId":"p1","trackId":"t","details":null}]}],"error":"note"})";
    auto listed = c.GetUserPlaylists("tok");
    ASSERT_TRUE(listed);
    EXPECT_EQ(toJson(*listed).dump(), body);
}

TEST_F(PlaylistOperations, OfflineOrTokenlessCallsSendNothing)
{
    auto c = client();
    EXPECT_EQ(c.GetUserPlaylists("").error().message(), "No auth token provided");

    *connectivity.online = false;
    auto offline = c.GetUserPlaylists("tok");
    ASSERT_TRUE(offline);
    ASSERT_TRUE(offline->Playlists.has_value());
    EXPECT_TRUE(offline->Playlists->empty());
    EXPECT_EQ(c.CreatePlaylist("tok", "x").error().message(), "No internet connection");
    EXPECT_EQ(c.RenamePlaylist("tok", "p", "x").error().message(), "No internet connection");
    EXPECT_EQ(c.DeletePlaylist("tok", "p").error().message(), "No internet connection");
    EXPECT_EQ(c.AddTrackToPlaylist("tok", "p", "t", 0).error().message(), "No internet connection");
    EXPECT_EQ(c.ReorderTrackInPlaylist("tok", "p", "t", 0).error().message(), "No internet connection");
    EXPECT_EQ(c.RemoveTrackFromPlaylist("tok", "p", "t").error().message(), "No internet connection");
    EXPECT_TRUE(server.requests().empty());
}

TEST(PlaylistTransport, AnUnreachableServerIsTheRequestsOwnError)
{
    Connectivity connectivity;
    // A port that was free a moment ago: nothing listens there.
    auto port = testing::freeLoopbackPort();
    auto c = makeClient(makeTempDir("data"), "http://127.0.0.1:" + std::to_string(port), connectivity);
    auto created = c.CreatePlaylist("tok", "x");
    ASSERT_FALSE(created);
    EXPECT_NE(created.error().message().find("127.0.0.1"), std::string::npos) << created.error().message();
}

} // namespace
} // namespace sonavell::playlist
