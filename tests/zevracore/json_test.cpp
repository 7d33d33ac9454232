#include <array>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zevracore/json.h"

namespace sonavell::zevracore {
namespace {

TEST(ConfigJson, WritesTheKeysInFieldOrder)
{
    Config config;
    config.TrackID = "id";
    config.Signature = {3, 4};
    config.FileNamesSorted = {{"a"}, {"b", "c"}};
    EXPECT_EQ(configJsonText(config),
        R"({"trackId":"id","version":0,"trackName":"","trackAuthor":"","trackGenre":"","isAIGenerated":false,)"
        R"("isImported":false,"trackDescription":"","tempo":0,"transitionBar":0,"signature":[3,4],)"
        R"("downloadURL":"","fileNamesSorted":[["a"],["b","c"]]})");
    EXPECT_EQ(parseConfigJson(configJsonText(config)), config);
}

TEST(ConfigJson, MatchesKeysWithoutRegardToCaseAndSkipsUnknownKeys)
{
    auto config = parseConfigJson(R"({"TRACKID":"x","Tempo":90,"sIgNaTuRe":[3,4],"FILENAMESSORTED":[["a"]],)"
                                  R"("coverSrc":"http://x","nested":{"tempo":1},"list":[1,{"a":null}],)"
                                  R"("ISAIGENERATED":true,"downloadurl":"u","tra\u0063kName":"escaped key"})");
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->TrackID, "x");
    EXPECT_EQ(config->Tempo, 90);
    EXPECT_EQ(config->Signature, (std::vector<int64_t> {3, 4}));
    EXPECT_EQ(config->FileNamesSorted, (std::vector<std::vector<std::string>> {{"a"}}));
    EXPECT_TRUE(config->IsAIGenerated);
    EXPECT_EQ(config->DownloadURL, "u");
    EXPECT_EQ(config->TrackName, "escaped key");
}

TEST(ConfigJson, FoldsTheKelvinSignAndLongSOntoAsciiLettersOnly)
{
    struct Case {
        const char* key;
        bool matchesDescription;
    };
    // U+212A (3 bytes) and U+017F (2 bytes) make keys longer in bytes than
    // the name they fold onto.
    const Case cases[] = {
        {"TRAC\u212ADESCRIPTION", true},
        {"trac\u212Ade\u017Fcription", true},
        {"TRACKDESCRIPTION", true},
        {"trackdescriptionx", false},
        {"trackdescriptio", false},
        {"trac\u0138description", false}, // kra is not k
    };
    for (const Case& c : cases) {
        auto config = parseConfigJson(fmt::format(R"({{"{}":"d"}})", c.key));
        ASSERT_TRUE(config.has_value()) << c.key << ": " << config.error().message();
        EXPECT_EQ(config->TrackDescription, c.matchesDescription ? "d" : "") << c.key;
    }
}

TEST(ConfigJson, MissingKeysAndNullGiveEmptyValues)
{
    auto config = parseConfigJson(R"({"trackId":null,"tempo":null,"signature":null,"isImported":null,)"
                                  R"("fileNamesSorted":[null,["a",null]]})");
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->TrackID, "");
    EXPECT_EQ(config->Tempo, 0);
    EXPECT_TRUE(config->Signature.empty());
    EXPECT_EQ(config->FileNamesSorted, (std::vector<std::vector<std::string>> {{}, {"a", ""}}));
    EXPECT_EQ(parseConfigJson("{}"), Config {});
    EXPECT_EQ(parseConfigJson(" null "), Config {});
}

TEST(ConfigJson, AcceptsIntegersAtTheEdgesOfSixtyFourBits)
{
    auto config = parseConfigJson(R"({"version":9223372036854775807,"tempo":-9223372036854775808})");
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->Version, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(config->Tempo, std::numeric_limits<int64_t>::min());
}

TEST(ConfigJson, RejectsWhatTheDecodingRulesRefuse)
{
    const char* cases[] = {
        R"({"tempo":120.5})",
        R"({"tempo":120.0})",
        R"({"tempo":1e2})",
        R"({"tempo":"120"})",
        R"({"tempo":9223372036854775808})",
        R"({"tempo":-9223372036854775809})",
        R"({"tempo":true})",
        R"({"trackId":5})",
        R"({"trackId":["x"]})",
        R"({"isImported":1})",
        R"({"isImported":"true"})",
        R"({"signature":4})",
        R"({"signature":[4.5]})",
        R"({"signature":["4"]})",
        R"({"fileNamesSorted":["a"]})",
        R"({"fileNamesSorted":[[1]]})",
        R"({"fileNamesSorted":{"a":1}})",
        R"([])",
        R"("config")",
        R"({} x)",
        R"({}{})",
        R"({"trackId":"x",})",
        R"({"trackId":"x")",
        R"({'trackId':'x'})",
        "",
        "   ",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto config = parseConfigJson(text);
        ASSERT_FALSE(config.has_value());
        EXPECT_FALSE(config.error().message().empty());
    }
    // White space after the value is fine.
    EXPECT_TRUE(parseConfigJson("{\"tempo\":1} \n\t\r ").has_value());
}

TEST(ConfigJson, DecodesParsedItemsThatCarryExtraKeys)
{
    nlohmann::json item = configToJson(Config {.TrackID = "t", .Tempo = 100});
    item["coverSrc"] = "http://127.0.0.1:1/cover";
    item["downloaded"] = true;
    auto config = configFromJson(item);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->TrackID, "t");
    EXPECT_EQ(config->Tempo, 100);
    item["tempo"] = 100.5;
    EXPECT_FALSE(configFromJson(item).has_value());
}

TEST(CoverJson, DecodesBase64AndNull)
{
    EXPECT_EQ(parseCoverJson(R"({"content":"AAEC/w=="})")->Content, (Bytes {0, 1, 2, 255}));
    EXPECT_EQ(parseCoverJson(R"({"Content":null})")->Content, Bytes {});
    EXPECT_EQ(parseCoverJson("null")->Content, Bytes {});
    EXPECT_EQ(parseCoverJson(R"({"Other":1})")->Content, Bytes {});
    EXPECT_FALSE(parseCoverJson(R"({"Content":[0,1]})").has_value());
    EXPECT_FALSE(parseCoverJson(R"({"Content":"AAE"})").has_value());
}

TEST(AudioJson, KeepsGroupsOrderAndNullsAndRejectsBadValues)
{
    auto groups = parseAudioJson(R"( [[{"FileName":"a.ogg","Content":"QUI="},{"fileName":"b","CONTENT":null,"x":[1]}],)"
                                 R"(null,[],[null,{"Content":"QUJD"}]] )");
    ASSERT_TRUE(groups.has_value()) << groups.error().message();
    ASSERT_EQ(groups->size(), 4u);
    EXPECT_EQ((*groups)[0][0], (OggFile {"a.ogg", {'A', 'B'}}));
    EXPECT_EQ((*groups)[0][1], (OggFile {"b", {}}));
    EXPECT_TRUE((*groups)[1].empty());
    EXPECT_TRUE((*groups)[2].empty());
    EXPECT_EQ((*groups)[3][0], OggFile {});
    EXPECT_EQ((*groups)[3][1], (OggFile {"", {'A', 'B', 'C'}}));
    // A writer that escapes "/" still gives the same bytes.
    EXPECT_EQ((*parseAudioJson(R"([[{"Content":"\/w=="}]])"))[0][0].Content, (Bytes {0xFF}));
    EXPECT_TRUE(parseAudioJson("null")->empty());

    const std::string_view bad[] = {
        R"({"FileName":"a"})",
        R"([{"FileName":"a"}])",
        R"([[{"FileName":5}]])",
        R"([[{"Content":5}]])",
        R"([[{"Content":"QUI"}]])",
        R"([[{"Content":"Q=I="}]])",
        R"([[{"Content":"QU I="}]])",
        R"([[{"Content":"QUI=="}]])",
        R"([[1]])",
        R"([[]] [])",
        R"([[]] x)",
        std::string_view("[[]]\0", 5),
        R"([[)",
        "",
    };
    for (std::string_view text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseAudioJson(text).has_value());
    }
}

TEST(AudioJson, ValuesUnderUnknownKeysMustBeWellFormedToo)
{
    // A stem object around the value, with its known keys on both sides.
    auto stemWith = [](std::string_view value) {
        return R"([[{"FileName":"a","x":)" + std::string(value) + R"(,"Content":"QUI="}]])";
    };
    const std::string_view malformed[] = {
        "nul", "nulll", "tru", "fals", "01", "-", "1.", ".5", "1e", "+1", "0x10", "NaN",
        R"("\q")", R"("\u12")", "\"a\x01b\"", "[1,2,]", "[,]", "{\"a\":1,}", "{\"a\"}", "{a:1}", "[[1]",
        R"([{"b":nul}])", R"({"b":[01]})",
    };
    for (std::string_view value : malformed) {
        std::string text = stemWith(value);
        SCOPED_TRACE(text);
        auto groups = parseAudioJson(text);
        ASSERT_FALSE(groups.has_value());
        EXPECT_TRUE(groups.error().message().starts_with("json: ")) << groups.error().message();
    }
    const std::string_view wellFormed[] = {
        "null", "true", "-0", "1.5e-3", "123456789012345678", R"("\u00e9\n\"")", "[]", "{}",
        R"([1,[2,{"c":[null,"d"]}],false])", R"({"FileName":5,"Content":[1]})",
    };
    for (std::string_view value : wellFormed) {
        std::string text = stemWith(value);
        SCOPED_TRACE(text);
        auto groups = parseAudioJson(text);
        ASSERT_TRUE(groups.has_value()) << groups.error().message();
        EXPECT_EQ((*groups)[0][0], (OggFile {"a", {'A', 'B'}}));
    }
}

TEST(Base64, RoundTripsEveryLengthAndRejectsNonStandardForms)
{
    Bytes bytes;
    for (int length = 0; length < 40; ++length) {
        SCOPED_TRACE(length);
        auto decoded = base64Decode(base64Encode(bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<uint8_t>(length * 37 + 250));
    }
    EXPECT_EQ(base64Encode(Bytes {0xFB, 0xFF, 0xBF}), "+/+/");

    // Long texts go through the vector decoder: every length near its block
    // size, and every byte value at every position of a long text.
    Bytes long_;
    for (int i = 0; i < 300; ++i)
        long_.push_back(static_cast<uint8_t>(i * 131 + 7));
    for (size_t length = 30; length < long_.size(); ++length) {
        std::span<const uint8_t> part(long_.data(), length);
        ASSERT_EQ(base64Decode(base64Encode(part)), Bytes(part.begin(), part.end())) << length;
    }
    const std::string text = base64Encode(std::span<const uint8_t>(long_.data(), 120));
    std::array<bool, 256> valid {};
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
        valid[static_cast<uint8_t>(c)] = true;
    for (size_t position = 0; position < text.size(); ++position) {
        for (int value = 0; value < 256; ++value) {
            if (value == '=' && position == text.size() - 1)
                continue; // padding is fine in the last place
            std::string changed = text;
            changed[position] = static_cast<char>(value);
            auto decoded = base64Decode(changed);
            if (valid[static_cast<size_t>(value)]) {
                ASSERT_TRUE(decoded.has_value()) << position << " " << value;
                ASSERT_EQ(base64Encode(*decoded), changed) << position << " " << value;
            } else {
                ASSERT_FALSE(decoded.has_value()) << position << " " << value;
            }
        }
    }
    const char* bad[] = {"-_-_", "QUI", "QQ", "QUJD=", "QU=D", "====", "QUJD\n", "Q===", "QUJDQUJD QUJD"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64Decode(text).has_value());
    }
}

} // namespace
} // namespace sonavell::zevracore
