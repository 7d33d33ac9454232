#include "fixture.h"

namespace sonavell::devserver::testing {
namespace {

class Playlists : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        m_token = registerUser("pat@example.com");
        // Demo-style tracks, added without an upload.
        ASSERT_TRUE(m_server->addTrack(makePackage({ "song-a", "Alpha", "Ann", "Pop", "first", 100, true })));
        ASSERT_TRUE(m_server->addTrack(makePackage({ "song-b", "Beta", "Ben", "Rock", "", 90, false })));
    }
    std::string m_token;
};

TEST_F(Playlists, CreateFillReorderRenameAndDelete)
{
    auto created = post("/api/playlist", { { "name", "  Focus  " } }, m_token);
    ASSERT_EQ(created.status, 201) << created.body;
    auto playlist = created.json();
    std::string pid = playlist["id"];
    EXPECT_EQ(playlist["name"], "Focus");
    EXPECT_EQ(playlist["playlistTracks"], nlohmann::json::array());

    auto added = post("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-a" }, { "order", 0 } }, m_token);
    ASSERT_EQ(added.status, 201) << added.body;
    EXPECT_EQ(added.json()["order"], 0);
    EXPECT_EQ(added.json()["playlistId"], pid);
    EXPECT_EQ(added.json()["details"]["trackName"], "Alpha");
    ASSERT_EQ(post("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-b" }, { "order", 1 } }, m_token)
                  .status,
        201);
    EXPECT_EQ(post("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-b" }, { "order", 2 } }, m_token)
                  .status,
        409);
    EXPECT_EQ(post("/api/playlist/track", { { "playlistId", pid }, { "trackId", "nope" }, { "order", 2 } }, m_token)
                  .status,
        404);

    auto moved = patch("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-a" }, { "order", 5 } }, m_token);
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(moved.json()["order"], 5);

    auto list = get("/api/playlists", m_token);
    ASSERT_EQ(list.status, 200);
    auto entries = list.json()["playlists"].at(0)["playlistTracks"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["trackId"], "song-b") << "entries come in their order";
    EXPECT_EQ(entries[1]["order"], 5);
    EXPECT_EQ(entries[1]["details"]["trackId"], "song-a");
    EXPECT_FALSE(entries[1]["details"]["coverSrc"].get<std::string>().empty());

    auto tracks = get("/api/playlist/" + pid + "/tracks", m_token);
    ASSERT_EQ(tracks.status, 200);
    EXPECT_EQ(tracks.json()["playlistId"], pid);
    auto first = tracks.json()["tracks"].at(1);
    EXPECT_EQ(first["trackId"], "song-a");
    EXPECT_EQ(first["genre"], "Pop");
    EXPECT_EQ(first["aiGenerated"], true);
    EXPECT_EQ(first["trackDescription"], "first");
    for (auto key : { "trackName", "trackAuthor", "tempo", "signature", "coverSrc", "isImported", "transitionBar" })
        EXPECT_TRUE(first.contains(key)) << key;

    auto renamed = patch("/api/playlist/" + pid, { { "name", "Deep Focus" } }, m_token);
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.json()["name"], "Deep Focus");
    EXPECT_EQ(renamed.json()["playlistTracks"].size(), 2u);
    EXPECT_EQ(patch("/api/playlist/" + pid, { { "name", "   " } }, m_token).status, 400);

    EXPECT_EQ(del("/api/playlist/" + pid + "/track/song-b", m_token).status, 204);
    EXPECT_EQ(del("/api/playlist/" + pid + "/track/song-b", m_token).status, 404);
    EXPECT_EQ(get("/api/playlist/" + pid + "/tracks", m_token).json()["tracks"].size(), 1u);

    EXPECT_EQ(del("/api/playlist/" + pid, m_token).status, 204);
    EXPECT_EQ(get("/api/playlists", m_token).json()["playlists"], nlohmann::json::array());
    EXPECT_EQ(get("/api/playlist/" + pid + "/tracks", m_token).status, 404);
}

TEST_F(Playlists, OneUserCannotReadOrChangeAnothersPlaylists)
{
    std::string pid = post("/api/playlist", { { "name", "Mine" } }, m_token).json()["id"];
    post("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-a" }, { "order", 0 } }, m_token);
    auto intruder = registerUser("eve@example.com");

    EXPECT_EQ(get("/api/playlists", intruder).json()["playlists"], nlohmann::json::array());
    EXPECT_EQ(get("/api/playlist/" + pid + "/tracks", intruder).status, 404);
    EXPECT_EQ(patch("/api/playlist/" + pid, { { "name", "Stolen" } }, intruder).status, 404);
    EXPECT_EQ(post("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-b" }, { "order", 1 } }, intruder)
                  .status,
        404);
    EXPECT_EQ(patch("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-a" }, { "order", 9 } }, intruder)
                  .status,
        404);
    EXPECT_EQ(del("/api/playlist/" + pid + "/track/song-a", intruder).status, 404);
    EXPECT_EQ(del("/api/playlist/" + pid, intruder).status, 404);

    auto mine = get("/api/playlists", m_token).json()["playlists"].at(0);
    EXPECT_EQ(mine["name"], "Mine");
    ASSERT_EQ(mine["playlistTracks"].size(), 1u);
    EXPECT_EQ(mine["playlistTracks"][0]["order"], 0);
}

std::string repeated(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST_F(Playlists, NameLimitCountsCharactersAndBlankMeansUnicodeWhiteSpace)
{
    // U+00E9, U+266B and U+1F3B5: two, three and four bytes each.
    struct Case {
        std::string name;
        int status;
        std::string stored;
    };
    const Case cases[] = {
        { repeated("\u00e9", 200), 201, repeated("\u00e9", 200) },
        { repeated("\u266b", 200), 201, repeated("\u266b", 200) },
        { repeated("\U0001F3B5", 200), 201, repeated("\U0001F3B5", 200) },
        { repeated("\u00e9", 201), 400, "" },
        { repeated("x", 201), 400, "" },
        // No-break, ideographic, em and line-separator spaces around a name
        // are trimmed; a name of nothing else is blank.
        { "\u00a0\u3000Focus\u2003\u2028", 201, "Focus" },
        { "\u00a0\u3000\u2003", 400, "" },
        { "\u2028 \t\u0085", 400, "" },
        // Not white space: a name of its own.
        { "\u200b", 201, "\u200b" },
    };
    for (auto const& c : cases) {
        auto created = post("/api/playlist", { { "name", c.name } }, m_token);
        EXPECT_EQ(created.status, c.status) << c.name;
        if (c.status == 201) {
            EXPECT_EQ(created.json()["name"], c.stored) << c.name;
        }
    }
    std::string pid = post("/api/playlist", { { "name", "Mine" } }, m_token).json()["id"];
    EXPECT_EQ(patch("/api/playlist/" + pid, { { "name", repeated("\u266b", 200) } }, m_token).status, 200);
    EXPECT_EQ(patch("/api/playlist/" + pid, { { "name", "\u3000" } }, m_token).status, 400);
}

TEST_F(Playlists, RefusesBadBodies)
{
    std::string pid = post("/api/playlist", { { "name", "Mine" } }, m_token).json()["id"];
    struct Case {
        const char* path;
        nlohmann::json body;
    };
    for (auto const& c : { Case { "/api/playlist", { { "name", 5 } } }, Case { "/api/playlist", nlohmann::json::object() },
             Case { "/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-a" }, { "order", "first" } } },
             Case { "/api/playlist/track", { { "playlistId", pid }, { "order", 1 } } } }) {
        auto reply = post(c.path, c.body, m_token);
        EXPECT_EQ(reply.status, 400) << c.body.dump();
        EXPECT_TRUE(reply.json()["message"].is_string());
    }
    EXPECT_EQ(patch("/api/playlist/track", { { "playlistId", pid }, { "trackId", "song-a" } }, m_token).status, 400);
}

} // namespace
} // namespace sonavell::devserver::testing
