#include "fixtures.h"

#include <gtest/gtest.h>

namespace sonavell::playlist {
namespace {

using testing::Connectivity;
using testing::makeClient;
using testing::makeTempDir;
using testing::TestServer;
using testing::trackConfig;
using testing::writePackage;

PLResponseItem item(std::string name, std::string genre, std::int64_t tempo, bool ai = false)
{
    PLResponseItem result;
    result.config = trackConfig("t", std::move(name), std::move(genre), tempo);
    result.config.IsAIGenerated = ai;
    return result;
}

std::vector<std::string> ids(const std::optional<std::vector<PLResponseItem>>& items)
{
    std::vector<std::string> out;
    for (auto const& entry : items.value())
        out.push_back(entry.trackId());
    return out;
}

TEST(CatalogueFilter, AppliesGenreAIFlagSpeedClassesAndSearchText)
{
    struct Case {
        const char* what;
        Track query;
        PLResponseItem candidate;
        bool matches;
    };
    auto speed = [](const char* text) { Track query; query.Speed = text; return query; };
    auto genre = [](const char* text) { Track query; query.Genre = text; return query; };
    auto search = [](const char* text) { Track query; query.SearchString = text; return query; };
    Track aiOnly;
    aiOnly.IsAI = true;
    Track humanOnly;
    humanOnly.IsAI = false;

    const Case cases[] = {
        { "69 is low", speed("low"), item("", "", 69), true },
        { "70 is not low", speed("low"), item("", "", 70), false },
        { "70 is medium", speed("medium"), item("", "", 70), true },
        { "159 is medium", speed("medium"), item("", "", 159), true },
        { "160 is not medium", speed("medium"), item("", "", 160), false },
        { "160 is high", speed("high"), item("", "", 160), true },
        { "159 is not high", speed("high"), item("", "", 159), false },
        { "a capital Medium matches nothing", speed("Medium"), item("", "", 100), false },
        { "an unknown class matches nothing", speed("fast"), item("", "", 100), false },
        { "an empty speed filters nothing", speed(""), item("", "", 100), true },
        { "genre is case-sensitive", genre("rock"), item("", "Rock", 100), false },
        { "genre matches exactly", genre("Rock"), item("", "Rock", 100), true },
        { "an empty genre filters nothing", genre(""), item("", "Rock", 100), true },
        { "AI wanted, human track", aiOnly, item("", "", 100, false), false },
        { "AI wanted, AI track", aiOnly, item("", "", 100, true), true },
        { "human wanted, AI track", humanOnly, item("", "", 100, true), false },
        { "upper-case ÉTÉ finds été", search("ÉTÉ"), item("Un été à Paris", "", 100), true },
        { "search misses", search("winter"), item("Un été à Paris", "", 100), false },
        { "an empty search filters nothing", search(""), item("x", "", 100), true },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(Client::itemMatchesFilter(entry.query, entry.candidate), entry.matches) << entry.what;
}

TEST(CatalogueFilter, SearchLooksAtNameThenAuthorThenDescription)
{
    PLResponseItem candidate;
    candidate.config.TrackName = "Night Drive";
    candidate.config.TrackAuthor = "Ωmega Ensemble";
    candidate.config.TrackDescription = "Straße bei Nacht";
    EXPECT_TRUE(Client::searchStringMatches("drive", candidate));
    EXPECT_TRUE(Client::searchStringMatches("ωMEGA", candidate));
    EXPECT_TRUE(Client::searchStringMatches("STRAßE", candidate));
    EXPECT_TRUE(Client::searchStringMatches("BEI NACHT", candidate));
    EXPECT_FALSE(Client::searchStringMatches("day", candidate));
}

TEST(CatalogueFilter, IgnoresCaseByUnicodeCaseFolding)
{
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    const Case cases[] = {
        { "ÀÉÎÕÜ", "àéîõü", true },
        { "ÉTÉ", "été", true },
        { "Un été à Paris", "ÉTÉ", true },
        // A final sigma lower-cases to ς, yet folds like every other sigma.
        { "ΟΔΟΣ", "σ", true },
        { "οδος", "ΟΔΟΣ", true },
        { "Straße bei Nacht", "STRASSE", true },
        { "STRASSE", "straße", true },
        { "Straße", "strasze", false },
        { "winter", "sommer", false },
        { "anything", "", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(containsIgnoreCase(c.text, c.part), c.contains) << c.text << " / " << c.part;
}

class LocalCatalogue : public ::testing::Test {
protected:
    std::filesystem::path dataDir = makeTempDir("data");
    Connectivity connectivity;
};

TEST_F(LocalCatalogue, EmptyFolderGivesNullAndMissingFolderGivesEmptyList)
{
    auto client = makeClient(dataDir, "http://127.0.0.1:9", connectivity);
    auto empty = client.FetchLocal({});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->Playlist.has_value());
    EXPECT_EQ(toJson(*empty).dump(), R"({"playlist":null})");

    auto missingClient = makeClient(dataDir / "absent", "http://127.0.0.1:9", connectivity);
    auto missing = missingClient.FetchLocal({});
    ASSERT_TRUE(missing);
    ASSERT_TRUE(missing->Playlist.has_value());
    EXPECT_TRUE(missing->Playlist->empty());
}

TEST_F(LocalCatalogue, AFolderThatCannotBeListedIsAnErrorNotAnEmptyList)
{
    { std::ofstream(dataDir / "plain-file") << "not a folder"; }
    auto client = makeClient(dataDir / "plain-file", "http://127.0.0.1:9", connectivity);
    auto local = client.FetchLocal({});
    ASSERT_FALSE(local);
    EXPECT_TRUE(local.error().message().starts_with("error reading playlist directory: ")) << local.error().message();

    *connectivity.online = false;
    auto fetched = client.Fetch("tok", {});
    ASSERT_TRUE(fetched.error);
    EXPECT_EQ(fetched.error->message(), local.error().message());
    EXPECT_FALSE(fetched.reply.has_value());
}

TEST_F(LocalCatalogue, ListsPackagesSortedWithIdsFromFileNamesAndKeepsUnreadableOnes)
{
    writePackage(dataDir, "b", trackConfig("inner-b", "Bravo", "Jazz"));
    writePackage(dataDir, "a", trackConfig("inner-a", "Alpha", "Rock"));
    { std::ofstream broken(dataDir / "c.zevra"); broken << "not a package"; }
    { std::ofstream other(dataDir / "notes.txt"); other << "skip me"; }
    std::filesystem::create_directories(dataDir / "folder.zevra");

    auto client = makeClient(dataDir, "http://127.0.0.1:9", connectivity);
    auto all = client.FetchLocalOnly();
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(ids(all->Playlist), (std::vector<std::string> { "a", "b", "c" }));
    auto const& list = *all->Playlist;
    EXPECT_EQ(list[0].config.TrackName, "Alpha");
    EXPECT_EQ(list[2].config.TrackName, "");
    for (auto const& entry : list) {
        EXPECT_TRUE(entry.Downloaded);
        EXPECT_EQ(entry.DownloadProgress, 100);
        EXPECT_FALSE(entry.LocalOnly);
    }

    Track rock;
    rock.Genre = "Rock";
    auto filtered = client.FetchLocal(rock);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(ids(filtered->Playlist), (std::vector<std::string> { "a" }));
}

TEST_F(LocalCatalogue, ALargeFolderReadOnSeveralThreadsKeepsNameOrderAndOnlyTheMatchingItems)
{
    // Enough packages for the listing to split them across threads; every
    // third one is unreadable, so ids alone fall out of a genre query.
    constexpr int kPackages = 300;
    std::vector<std::string> expected;
    for (int i = 0; i < kPackages; ++i) {
        std::string id = fmt::format("p{:03}", i);
        if (i % 3 == 2) {
            std::ofstream(dataDir / (id + ".zevra")) << "not a package";
            continue;
        }
        std::string genre = i % 3 == 0 ? "Jazz" : "Rock";
        writePackage(dataDir, id, trackConfig("inner", "Track " + id, genre));
        if (genre == "Jazz")
            expected.push_back(id);
    }
    auto client = makeClient(dataDir, "http://127.0.0.1:9", connectivity);

    Track jazz;
    jazz.Genre = "Jazz";
    auto filtered = client.FetchLocal(jazz);
    ASSERT_TRUE(filtered) << filtered.error().message();
    EXPECT_EQ(ids(filtered->Playlist), expected);
    for (auto const& entry : *filtered->Playlist) {
        EXPECT_EQ(entry.config.TrackName, "Track " + entry.trackId());
        EXPECT_TRUE(entry.Downloaded);
        EXPECT_EQ(entry.DownloadProgress, 100);
    }

    auto all = client.FetchLocalOnly();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->Playlist->size(), std::size_t(kPackages));
}

TEST(CatalogueMerge, LocalItemsFirstThenRemoteOnesNotHeldLocally)
{
    PLResponseItem a, b, remoteA, c;
    a.config.TrackID = "a";
    a.config.TrackName = "local a";
    a.Downloaded = true;
    b.config.TrackID = "b";
    b.Downloaded = true;
    remoteA.config.TrackID = "a";
    remoteA.config.TrackName = "remote a";
    c.config.TrackID = "c";
    c.LocalOnly = true;

    auto merged = Client::mergePlaylistResponses(PLResponse { std::vector { a, b } }, PLResponse { std::vector { remoteA, c } });
    ASSERT_EQ(ids(merged.Playlist), (std::vector<std::string> { "a", "b", "c" }));
    auto const& list = *merged.Playlist;
    EXPECT_EQ(list[0].config.TrackName, "local a");
    EXPECT_FALSE(list[0].LocalOnly);
    EXPECT_TRUE(list[0].Downloaded);
    EXPECT_TRUE(list[1].LocalOnly);
    EXPECT_TRUE(list[1].Downloaded);
    EXPECT_FALSE(list[2].LocalOnly);
    EXPECT_FALSE(list[2].Downloaded);
}

TEST(CatalogueItem, WritesConfigurationKeysThenCatalogueStateAsOneFlatObject)
{
    PLResponseItem entry;
    entry.config = trackConfig("x", "Name");
    entry.CoverSrc = "http://cover";
    entry.DownloadProgress = 42;
    auto json = toJson(entry);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    std::vector<std::string> tail(keys.end() - 5, keys.end());
    EXPECT_EQ(keys.front(), "trackId");
    EXPECT_EQ(tail, (std::vector<std::string> { "coverSrc", "downloaded", "isDownloading", "downloadProgress", "localOnly" }));
    EXPECT_EQ(json["downloadProgress"], 42);

    auto back = itemFromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->config, entry.config);
    EXPECT_EQ(back->CoverSrc, "http://cover");
    // The item times itself through its configuration.
    EXPECT_EQ(back->TickDurationMs().value(), 125);
}

TEST(CatalogueQuery, SendsOptionalKeysOnlyWhenSetInTheirOrder)
{
    Track query;
    query.Limit = 20;
    EXPECT_EQ(toJson(query).dump(), R"({"limit":20,"offset":0})");
    query.SearchString = "";
    query.Speed = "low";
    query.IsAI = false;
    query.Offset = 40;
    EXPECT_EQ(toJson(query).dump(), R"({"searchString":"","speed":"low","isAI":false,"limit":20,"offset":40})");
}

class MergedCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server.Post("/api/tracks", [this](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
        server.start();
    }

    std::filesystem::path dataDir = makeTempDir("data");
    Connectivity connectivity;
    TestServer server;
    int status = 200;
    std::string body = R"({"playlist":[{"trackId":"a","trackName":"server a"},{"trackId":"c","trackName":"server c"}]})";
};

TEST_F(MergedCatalogue, FirstPageJoinsLocalPackagesWithTheServerPage)
{
    writePackage(dataDir, "b", trackConfig("b", "local b"));
    writePackage(dataDir, "a", trackConfig("a", "local a"));
    auto client = makeClient(dataDir, server.url(), connectivity);

    Track query;
    query.Limit = 10;
    auto fetched = client.Fetch("tok", query);
    ASSERT_FALSE(fetched.error) << fetched.error->message();
    ASSERT_EQ(ids(fetched.reply->Playlist), (std::vector<std::string> { "a", "b", "c" }));
    auto const& list = *fetched.reply->Playlist;
    EXPECT_EQ(list[0].config.TrackName, "local a");
    EXPECT_FALSE(list[0].LocalOnly);
    EXPECT_TRUE(list[1].LocalOnly);
    EXPECT_TRUE(list[0].Downloaded && list[1].Downloaded);
    EXPECT_FALSE(list[2].LocalOnly);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"limit":10,"offset":0})");
}

TEST_F(MergedCatalogue, LaterPagesHoldServerItemsOnlyAndOfflineGivesAnEmptyList)
{
    writePackage(dataDir, "b", trackConfig("b", "local b"));
    auto client = makeClient(dataDir, server.url(), connectivity);

    Track later;
    later.Offset = 50;
    auto page = client.Fetch("tok", later);
    ASSERT_FALSE(page.error);
    EXPECT_EQ(ids(page.reply->Playlist), (std::vector<std::string> { "a", "c" }));

    *connectivity.online = false;
    auto offline = client.Fetch("tok", later);
    ASSERT_FALSE(offline.error);
    ASSERT_TRUE(offline.reply->Playlist.has_value());
    EXPECT_TRUE(offline.reply->Playlist->empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(MergedCatalogue, UnauthorizedHandsBackTheLocalReplyWithTheError)
{
    writePackage(dataDir, "b", trackConfig("b"));
    status = 401;
    auto client = makeClient(dataDir, server.url(), connectivity);
    auto fetched = client.Fetch("tok", {});
    ASSERT_TRUE(fetched.error);
    EXPECT_EQ(fetched.error->message(), "Unauthorized");
    EXPECT_EQ(ids(fetched.reply->Playlist), (std::vector<std::string> { "b" }));
}

TEST_F(MergedCatalogue, AReplyThatIsNotACatalogueCountsAsAnEmptyServerPage)
{
    writePackage(dataDir, "b", trackConfig("b"));
    auto client = makeClient(dataDir, server.url(), connectivity);
    for (auto const& reply : { std::string("<html>oops</html>"), std::string(R"({"playlist":[{"tempo":"fast"}]})") }) {
        body = reply;
        auto fetched = client.Fetch("tok", {});
        ASSERT_FALSE(fetched.error) << reply;
        EXPECT_EQ(ids(fetched.reply->Playlist), (std::vector<std::string> { "b" })) << reply;
    }
}

} // namespace
} // namespace sonavell::playlist
