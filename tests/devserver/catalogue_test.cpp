#include "fixture.h"

#include "catalogue_query.h"
#include "url_signer.h"

namespace sonavell::devserver::testing {
namespace {

class Catalogue : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        m_token = registerUser("lister@example.com");
        for (auto const& spec : {
                 TrackSpec { "t1", "été au lac", "Mira", "Ambient", "", 69, false },
                 TrackSpec { "t2", "Night Drive", "The Drivers", "Drum n Bass", "", 70, true },
                 TrackSpec { "t3", "Rain", "Mira", "Lofi Hip Hop", "soft rain on a window", 159, false },
                 TrackSpec { "t4", "Rush", "Kay", "Drum n Bass", "", 160, false },
             })
            uploadTrack(spec, m_token);
        uploadTrack({ "t5", "Pending", "Kay", "Pop", "", 100, false }, m_token, false);
    }

    std::vector<std::string> ids(const nlohmann::json& query)
    {
        auto reply = post("/api/tracks", query, m_token);
        EXPECT_EQ(reply.status, 200) << query.dump() << " " << reply.body;
        std::vector<std::string> found;
        auto page = reply.json()["playlist"];
        for (auto const& item : page)
            found.push_back(item["trackId"]);
        return found;
    }

    std::string m_token;
};

using Ids = std::vector<std::string>;

TEST_F(Catalogue, FiltersAndPagesTheApprovedTracksInAStableOrder)
{
    struct Case {
        nlohmann::json query;
        Ids expected;
    };
    const Case cases[] = {
        { { { "limit", 50 }, { "offset", 0 } }, { "t1", "t2", "t3", "t4" } },
        { { { "searchString", "ÉTÉ" }, { "limit", 50 }, { "offset", 0 } }, { "t1" } },
        { { { "searchString", "RAIN ON" }, { "limit", 50 }, { "offset", 0 } }, { "t3" } },
        { { { "searchString", "drivers" }, { "limit", 50 }, { "offset", 0 } }, { "t2" } },
        { { { "searchString", "" }, { "genre", "" }, { "limit", 50 }, { "offset", 0 } }, { "t1", "t2", "t3", "t4" } },
        // The page sends genres lower-cased.
        { { { "genre", "drum n bass" }, { "limit", 50 }, { "offset", 0 } }, { "t2", "t4" } },
        { { { "speed", "low" }, { "limit", 50 }, { "offset", 0 } }, { "t1" } },
        { { { "speed", "medium" }, { "limit", 50 }, { "offset", 0 } }, { "t2", "t3" } },
        { { { "speed", "high" }, { "limit", 50 }, { "offset", 0 } }, { "t4" } },
        { { { "speed", "Medium" }, { "limit", 50 }, { "offset", 0 } }, {} },
        { { { "isAI", true }, { "limit", 50 }, { "offset", 0 } }, { "t2" } },
        { { { "isAI", false }, { "limit", 50 }, { "offset", 0 } }, { "t1", "t3", "t4" } },
        { { { "genre", "drum n bass" }, { "speed", "high" }, { "limit", 50 }, { "offset", 0 } }, { "t4" } },
        { { { "limit", 2 }, { "offset", 0 } }, { "t1", "t2" } },
        { { { "limit", 2 }, { "offset", 2 } }, { "t3", "t4" } },
        { { { "limit", 2 }, { "offset", 4 } }, {} },
        // Paging counts matching tracks only.
        { { { "isAI", false }, { "limit", 1 }, { "offset", 1 } }, { "t3" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ids(c.query), c.expected) << c.query.dump();
}

TEST(CatalogueQuery, SearchAndGenreIgnoreCaseByUnicodeCaseFolding)
{
    const nlohmann::json config = { { "trackName", "ΟΔΟΣ" }, { "trackAuthor", "Straße" }, { "trackDescription", "été" },
        { "trackGenre", "Straße Pop" } };
    struct Case {
        std::optional<std::string> search;
        std::optional<std::string> genre;
        bool matches;
    };
    const Case cases[] = {
        { "σ", std::nullopt, true },
        { "STRASSE", std::nullopt, true },
        { "ÉTÉ", std::nullopt, true },
        { "hiver", std::nullopt, false },
        { std::nullopt, "strasse pop", true },
        { std::nullopt, "strasse", false },
    };
    for (auto const& c : cases) {
        CatalogueQuery query;
        query.searchString = c.search;
        query.genre = c.genre;
        EXPECT_EQ(matchesQuery(query, config), c.matches) << c.search.value_or("-") << " / " << c.genre.value_or("-");
    }
}

TEST_F(Catalogue, ItemsCarryTheConfigurationAndACoverAddress)
{
    auto reply = post("/api/tracks", { { "searchString", "Rush" }, { "limit", 50 }, { "offset", 0 } }, m_token);
    ASSERT_EQ(reply.status, 200);
    auto item = reply.json()["playlist"].at(0);
    EXPECT_EQ(item["trackName"], "Rush");
    EXPECT_EQ(item["tempo"], 160);
    EXPECT_EQ(item["signature"], nlohmann::json({ 4, 4 }));
    EXPECT_EQ(item["fileNamesSorted"], nlohmann::json({ { "calm.ogg" }, { "busy.ogg" } }));
    EXPECT_EQ(item["downloaded"], false);
    EXPECT_EQ(item["isDownloading"], false);
    EXPECT_EQ(item["downloadProgress"], 0);
    EXPECT_EQ(item["localOnly"], false);

    auto cover = fetch(item["coverSrc"]);
    ASSERT_EQ(cover.status, 200);
    EXPECT_EQ(cover.body, coverBytesOf("t4"));
    EXPECT_EQ(cover.headers.find("Content-Type")->second, "image/jpeg");
    EXPECT_EQ(get("/api/track/nothing/cover").status, 404);
}

TEST_F(Catalogue, RefusesMalformedQueries)
{
    for (std::string body : { R"({"limit": "5"})", R"({"offset": -1})", R"({"isAI": "yes"})", R"({"genre": 3})",
             R"([1, 2])", R"({"limit": 5)" }) {
        auto reply = postRaw("/api/tracks", body, "application/json", m_token);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_TRUE(reply.json()["message"].is_string()) << body;
    }
}

TEST_F(Catalogue, PresignedAddressServesThePackageUntilItExpiresAndRefusesTampering)
{
    auto reply = post("/api/zevravault/t3.zevra", nullptr, m_token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string url = reply.json()["presignedUrl"];

    auto package = fetch(url);
    ASSERT_EQ(package.status, 200);
    auto expected = makePackage({ "t3", "Rain", "Mira", "Lofi Hip Hop", "soft rain on a window", 159, false });
    EXPECT_EQ(package.body, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(package.headers.find("Content-Length")->second, std::to_string(expected.size()));

    std::string tampered = url;
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_EQ(fetch(tampered).status, 403);
    std::string otherObject = url;
    otherObject.replace(otherObject.find("t3.zevra"), 8, "t4.zevra");
    EXPECT_EQ(fetch(otherObject).status, 403);
    std::string longer = url;
    longer.replace(longer.find("expires=") + 8, 1, "9");
    EXPECT_EQ(fetch(longer).status, 403) << "a later expiry is not covered by the signature";

    UrlSigner signer(kSigningKey);
    auto past = unixNow() - 5;
    auto expired = fetch(fmt::format("{}/storage/packages/t3.zevra?expires={}&signature={}", m_server->baseUrl(), past,
        signer.signature("packages/t3.zevra", past)));
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(expired.json()["Code"], "internal.expired");
    EXPECT_EQ(get("/storage/../devserver.sqlite3?expires=1&signature=00").status, 404);

    EXPECT_EQ(post("/api/zevravault/unknown.zevra", nullptr, m_token).status, 404);
    EXPECT_EQ(post("/api/zevravault/t5.zevra", nullptr, registerUser("other@example.com")).status, 404)
        << "an unapproved track is only for its uploader";
}

TEST_F(Catalogue, UploadRefusesBrokenPackagesAndOtherUsersIds)
{
    auto mallory = registerUser("mallory@example.com");
    auto package = makePackage({ "t1", "Hijack" });
    auto conflict = postForm("/api/zevravault",
        { { "file", std::string(package.begin(), package.end()), "t1.zevra", "application/octet-stream" },
            { "autoApprove", "true", "", "" } },
        mallory);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(ids({ { "searchString", "Hijack" }, { "limit", 50 }, { "offset", 0 } }), Ids {});

    auto broken = postForm("/api/zevravault",
        { { "file", std::string(package.begin(), package.begin() + 60), "x.zevra", "application/octet-stream" } },
        mallory);
    EXPECT_EQ(broken.status, 400);
    EXPECT_FALSE(m_server->addTrack(std::span(package).first(60)));
    EXPECT_EQ(postForm("/api/zevravault", { { "autoApprove", "true", "", "" } }, mallory).status, 400);
    EXPECT_EQ(postRaw("/api/zevravault", "not a form", "text/plain", mallory).status, 400);
    auto truncatedForm = postRaw("/api/zevravault", "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc",
        "multipart/form-data; boundary=b", mallory);
    EXPECT_EQ(truncatedForm.status, 400);
    auto huge = postRaw("/api/zevravault", std::string(5 * 1024 * 1024, 'x'), "application/octet-stream", mallory);
    EXPECT_EQ(huge.status, 413);

    // The uploader may replace their own track.
    uploadTrack({ "t2", "Night Drive (remaster)", "The Drivers", "Drum n Bass", "", 70, true }, m_token);
    EXPECT_EQ(ids({ { "searchString", "remaster" }, { "limit", 50 }, { "offset", 0 } }), Ids { "t2" });
}

} // namespace
} // namespace sonavell::devserver::testing
