#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "hostile_packages.h"
#include "support/test_home.h"
#include "zevracore/json.h"
#include "zevracore/package_format.h"
#include "zevracore/package_writer.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevracore {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Config sampleConfig()
{
    Config config;
    config.TrackID = "t-1";
    config.Version = 3;
    config.TrackName = "Night Drive";
    config.TrackAuthor = "A. Writer";
    config.TrackGenre = "synthwave";
    config.IsAIGenerated = true;
    config.TrackDescription = "ünïcode ♪";
    config.Tempo = 120;
    config.TransitionBar = 4;
    config.Signature = {4, 4};
    config.DownloadURL = "https://example.invalid/t-1.zevra";
    config.FileNamesSorted = {{"low.ogg"}, {"mid-a.ogg", "mid-b.ogg"}};
    return config;
}

std::vector<std::vector<OggFile>> sampleAudio()
{
    Bytes binary(1000);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<uint8_t>(i * 7 + 3);
    return {{{"low.ogg", binary}}, {{"mid-a.ogg", bytesOf("OggS-a")}, {"mid-b.ogg", Bytes {}}}};
}

std::filesystem::path writeFile(const Bytes& bytes, const char* name = "p.zevra")
{
    auto path = testing::makeTempDir() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

Bytes gz(std::string_view text) { return gzip(bytesOf(text)); }

// A package from three JSON texts, each gzip-compressed.
Bytes packageOf(std::string_view config, std::string_view cover, std::string_view audio)
{
    return assemblePackage(gz(config), gz(cover), gz(audio));
}

TEST(Package, RoundTripsThroughWriterAndAllThreeReads)
{
    Config config = sampleConfig();
    Bytes cover = bytesOf("\xFF\xD8 not really a jpeg \xFF\xD9");
    auto audio = sampleAudio();
    auto path = testing::makeTempDir() / "t-1.zevra";
    ASSERT_TRUE(writePackage(path, config, cover, audio).has_value());

    auto core = UnpackFromFile(path);
    ASSERT_TRUE(core.has_value()) << core.error().message();
    EXPECT_EQ(core->Config, config);
    EXPECT_EQ(core->Cover.Content, cover);
    EXPECT_EQ(core->OggFiles, audio);
    EXPECT_EQ(ConfigFromFileName(path), config);
    EXPECT_EQ(CoverFromFileName(path)->Content, cover);
    ASSERT_NE(findOggFile(*core, "mid-a.ogg"), nullptr);
    EXPECT_EQ(findOggFile(*core, "mid-a.ogg")->Content, bytesOf("OggS-a"));
    EXPECT_EQ(findOggFile(*core, "absent.ogg"), nullptr);
}

TEST(Package, WriterLaysOutConfigurationCoverAudioBehindTheHeader)
{
    Bytes package = encodePackage(sampleConfig(), bytesOf("c"), sampleAudio()).value();
    Header header = decodeHeader(std::span<const uint8_t, kHeaderBytes>(package.data(), kHeaderBytes));
    EXPECT_EQ(header.ConfigOffset, 48);
    EXPECT_EQ(header.CoverOffset, header.ConfigOffset + header.ConfigSize);
    EXPECT_EQ(header.OggOffset, header.CoverOffset + header.CoverSize);
    EXPECT_EQ(header.OggOffset + header.OggSize, static_cast<int64_t>(package.size()));
    // Every compression level, stored blocks included, reads back the same.
    for (int level : {0, 1, 12}) {
        Bytes other = encodePackage(sampleConfig(), bytesOf("c"), sampleAudio(), {.compressionLevel = level}).value();
        auto core = unpackFromBytes(other);
        ASSERT_TRUE(core.has_value()) << level;
        EXPECT_EQ(core->OggFiles, sampleAudio());
    }
}

TEST(Package, NullConfigurationReadsAsEmptyConfiguration)
{
    Bytes package = packageOf("null", "null", "null");
    auto core = unpackFromBytes(package);
    ASSERT_TRUE(core.has_value()) << core.error().message();
    EXPECT_EQ(core->Config, Config {});
    EXPECT_EQ(core->Config.TotalStems(), 0);
    EXPECT_TRUE(core->Cover.Content.empty());
    EXPECT_TRUE(core->OggFiles.empty());
}

TEST(Package, DamagedCoverStillYieldsConfigurationButNotAnUnpack)
{
    Bytes package = packageOf(configJsonText(sampleConfig()), R"({"Content":"AAAA"})", "[]");
    Header header = decodeHeader(std::span<const uint8_t, kHeaderBytes>(package.data(), kHeaderBytes));
    package[static_cast<size_t>(header.CoverOffset + header.CoverSize - 6)] ^= 0xFF; // inside the CRC
    auto path = writeFile(package);
    EXPECT_EQ(ConfigFromFileName(path), sampleConfig());
    EXPECT_FALSE(CoverFromFileName(path).has_value());
    EXPECT_FALSE(UnpackFromFile(path).has_value());
}

TEST(Package, ConcatenatedGzipMembersFormOneSection)
{
    Bytes twoMembers = gz(R"([[{"FileName":"a","Con)");
    Bytes second = gz(R"(tent":"QUJD"}]])");
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    Bytes package = assemblePackage(gz("{}"), gz("{}"), twoMembers);
    auto core = unpackFromBytes(package);
    ASSERT_TRUE(core.has_value()) << core.error().message();
    ASSERT_EQ(core->OggFiles.size(), 1u);
    EXPECT_EQ(core->OggFiles[0][0], (OggFile {"a", bytesOf("ABC")}));
}

Bytes withHeader(Bytes package, const Header& header)
{
    auto head = encodeHeader(header);
    std::copy(head.begin(), head.end(), package.begin());
    return package;
}

TEST(Package, ConfigurationLargerThanTheFirstReadIsReadWhole)
{
    // Letters that barely compress, so the section runs well past the first
    // few kilobytes of the file.
    Config config = sampleConfig();
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245 + 12345;
        config.TrackDescription += static_cast<char>('a' + (state >> 16) % 26);
    }
    auto path = testing::makeTempDir() / "big.zevra";
    ASSERT_TRUE(writePackage(path, config, bytesOf("cover"), sampleAudio()).has_value());
    ASSERT_GT(std::filesystem::file_size(path), 8192u);

    EXPECT_EQ(ConfigFromFileName(path), config);
    EXPECT_EQ(UnpackFromFile(path)->Config, config);
    EXPECT_EQ(CoverFromFileName(path)->Content, bytesOf("cover"));
}

TEST(Package, RejectsBadHeadersAndBoundsBeforeAllocating)
{
    const Bytes good = packageOf("{}", "{}", "[]");
    const Header h = decodeHeader(std::span<const uint8_t, kHeaderBytes>(good.data(), kHeaderBytes));
    const int64_t end = static_cast<int64_t>(good.size());
    const int64_t highBit = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        Header header;
    };
    const Case cases[] = {
        {"negative offset", {-1, h.ConfigSize, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        {"negative size", {h.ConfigOffset, -5, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        {"high bit in offset", {highBit | 48, h.ConfigSize, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        {"high bit in size", {h.ConfigOffset, highBit | 10, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        {"size past the end", {h.ConfigOffset, end, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        {"offset past the end", {end + 1, 1, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        // The sum wraps around to a small number if computed naively.
        {"offset plus size overflows", {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
                                           h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
        {"size zero", {h.ConfigOffset, 0, h.CoverOffset, h.CoverSize, h.OggOffset, h.OggSize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = writeFile(withHeader(good, c.header));
        auto config = ConfigFromFileName(path);
        ASSERT_FALSE(config.has_value());
        EXPECT_FALSE(config.error().message().empty());
        EXPECT_FALSE(UnpackFromFile(path).has_value());
        EXPECT_FALSE(configFromBytes(withHeader(good, c.header)).has_value());
    }
    // The same damage in the audio section leaves the other reads intact.
    Header badAudio = h;
    badAudio.OggSize = end;
    auto path = writeFile(withHeader(good, badAudio));
    EXPECT_TRUE(ConfigFromFileName(path).has_value());
    EXPECT_TRUE(CoverFromFileName(path).has_value());
    EXPECT_FALSE(UnpackFromFile(path).has_value());
}

TEST(Package, RejectsShortFilesAndMissingFiles)
{
    for (size_t size : {0, 1, 47}) {
        SCOPED_TRACE(size);
        auto path = writeFile(Bytes(size, 0));
        EXPECT_FALSE(UnpackFromFile(path).has_value());
        EXPECT_FALSE(ConfigFromFileName(path).has_value());
        EXPECT_FALSE(CoverFromFileName(path).has_value());
    }
    auto missing = ConfigFromFileName(testing::makeTempDir() / "missing.zevra");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message().find("missing.zevra"), std::string::npos);
}

TEST(Package, RejectsDamagedGzip)
{
    const Bytes member = gz(R"({"trackId":"x"})");
    auto flipped = [&](size_t at) {
        Bytes copy = member;
        copy[at] ^= 0x55;
        return copy;
    };
    Bytes trailingGarbage = member;
    trailingGarbage.push_back('x');
    Bytes trailingHalfMember = member;
    trailingHalfMember.insert(trailingHalfMember.end(), member.begin(), member.begin() + 12);
    struct Case {
        const char* name;
        Bytes section;
    };
    const Case cases[] = {
        {"bad magic", flipped(0)},
        {"bad CRC", flipped(member.size() - 6)},
        {"bad length", flipped(member.size() - 2)},
        {"truncated", Bytes(member.begin(), member.end() - 3)},
        {"not gzip at all", bytesOf("{\"trackId\":\"x\"}")},
        {"garbage after the last member", trailingGarbage},
        {"half a member after the last member", trailingHalfMember},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(configFromBytes(assemblePackage(c.section, gz("{}"), gz("[]"))).has_value());
    }
    EXPECT_EQ(configFromBytes(assemblePackage(member, gz("{}"), gz("[]")))->TrackID, "x");
}

TEST(Package, GzipBombFailsAtTheSectionCap)
{
    // 64 MiB of spaces (valid JSON white space) in a few kilobytes: past the
    // configuration cap, so the read fails instead of inflating it all.
    std::string spaces(size_t(64) << 20, ' ');
    spaces += "{}";
    Bytes bomb = gzip(bytesOf(spaces), 12);
    ASSERT_LT(bomb.size(), size_t(1) << 20);
    auto config = configFromBytes(assemblePackage(bomb, gz("{}"), gz("[]")));
    ASSERT_FALSE(config.has_value());
    EXPECT_NE(config.error().message().find("more than"), std::string::npos) << config.error().message();

    // A trailer that lies about the size is caught too, whichever way it lies.
    Bytes lying = gz("{}");
    lying[lying.size() - 1] = 0x7F;
    EXPECT_FALSE(gunzip(lying, kMaxConfigJsonBytes).has_value());
    Bytes understated = gzip(bytesOf(std::string(100000, ' ') + "{}"));
    understated[understated.size() - 4] = 1;
    understated[understated.size() - 3] = 0;
    understated[understated.size() - 2] = 0;
    understated[understated.size() - 1] = 0;
    EXPECT_FALSE(gunzip(understated, kMaxConfigJsonBytes).has_value());
}

using fuzz::pseudoRandomBytes;

TEST(Package, LargeStemsRoundTripThroughIndexedMembersFromFileAndMemory)
{
    // Megabyte stems: the audio text spans several indexed members, mapped
    // buffers and pages handed back while decoding.
    std::vector<std::vector<OggFile>> audio = {
        {{"a.ogg", pseudoRandomBytes(3'500'000, 1)}, {"b.ogg", pseudoRandomBytes(1, 2)}},
        {{"c.ogg", pseudoRandomBytes(2'000'001, 3)}, {"d.ogg", pseudoRandomBytes(4097, 4)}}};
    Config config = sampleConfig();
    config.FileNamesSorted = {{"a.ogg", "b.ogg"}, {"c.ogg", "d.ogg"}};
    Bytes package = encodePackage(config, {}, audio).value();
    auto path = writeFile(package);
    auto fromFile = UnpackFromFile(path);
    ASSERT_TRUE(fromFile.has_value()) << fromFile.error().message();
    EXPECT_TRUE(fromFile->OggFiles == audio);
    auto fromMemory = unpackFromBytes(package);
    ASSERT_TRUE(fromMemory.has_value()) << fromMemory.error().message();
    EXPECT_TRUE(fromMemory->OggFiles == audio);
}

// Other writers store a section as plain gzip, one member or several; a big
// one is inflated from the file a slice at a time, with the same checks as a
// section read whole.
TEST(Package, LargePlainGzipSectionsFromAFileReadAsAStreamWithEveryCheck)
{
    std::vector<std::vector<OggFile>> audio = {
        {{"a.ogg", pseudoRandomBytes(1'500'000, 5)}, {"b.ogg", pseudoRandomBytes(7, 6)}},
        {{"c.ogg", pseudoRandomBytes(1'200'001, 7)}}};
    std::string text = audioJsonText(audio);
    Bytes oneMember = gz(text);
    ASSERT_GT(oneMember.size(), size_t(2) << 20);
    size_t half = text.size() / 2;
    Bytes twoMembers = gz(std::string_view(text).substr(0, half));
    Bytes second = gz(std::string_view(text).substr(half));
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    for (const Bytes* section : {&oneMember, &twoMembers}) {
        auto unpacked = UnpackFromFile(writeFile(assemblePackage(gz(configJsonText(sampleConfig())), gz("{}"), *section)));
        ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
        EXPECT_TRUE(unpacked->OggFiles == audio);
    }

    auto damaged = [&](auto change) {
        Bytes copy = oneMember;
        change(copy);
        return UnpackFromFile(writeFile(assemblePackage(gz("{}"), gz("{}"), copy)));
    };
    const std::pair<const char*, std::function<void(Bytes&)>> cases[] = {
        {"bad CRC", [](Bytes& b) { b[b.size() - 6] ^= 0x55; }},
        {"bad length", [](Bytes& b) { b[b.size() - 2] ^= 0x55; }},
        {"bad data in the middle", [](Bytes& b) { b[b.size() / 2] ^= 0xFF; }},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 3); }},
        {"garbage after the last member", [](Bytes& b) { b.push_back('x'); }},
        {"half a member after the last member", [&](Bytes& b) { b.insert(b.end(), second.begin(), second.begin() + 12); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        auto unpacked = damaged(change);
        ASSERT_FALSE(unpacked.has_value());
        EXPECT_TRUE(unpacked.error().message().starts_with("gzip: ")) << unpacked.error().message();
    }
}

// Big audio sections decode their stems on two threads; a damaged package
// still fails with the error of its last damaged stem, as a single thread
// decoding from the last stem to the first reports it.
TEST(Package, StemsDecodedInParallelReportTheLastDamagedStem)
{
    std::vector<std::vector<OggFile>> audio = {
        {{"a.ogg", pseudoRandomBytes(3'000'000, 8)}, {"b.ogg", pseudoRandomBytes(3'000'000, 9)}}};
    std::string text = audioJsonText(audio);
    auto damage = [&](std::string_view stem, size_t at) {
        size_t content = text.find("\"Content\":\"", text.find(stem)) + 11;
        text[content + at] = '!';
    };
    damage("a.ogg", 100);
    damage("b.ogg", 200);
    for (int run = 0; run < 5; ++run) {
        auto unpacked = unpackFromBytes(assemblePackage(gz("{}"), gz("{}"), gz(text)));
        ASSERT_FALSE(unpacked.has_value());
        EXPECT_EQ(unpacked.error().message(), "illegal base64 data at input byte 200");
    }
}

TEST(IndexedGzip, IsOrdinaryGzipAndSurvivesAWrongIndex)
{
    const Bytes text = bytesOf(std::string(9'000'000, 'x') + "tail");
    const Bytes indexed = gzipIndexed(text);
    // Several members, each an ordinary gzip member with an extra field.
    ASSERT_EQ(indexed[3] & 0x04, 0x04);
    ASSERT_EQ(gunzip(indexed, kMaxAudioJsonBytes), text);

    // The stored length is only a hint: a wrong one must not change the
    // result, because the stream is still valid gzip.
    Bytes wrongLength = indexed;
    wrongLength[16] ^= 0x01;
    EXPECT_EQ(gunzip(wrongLength, kMaxAudioJsonBytes), text);

    // Damage to the data is still an error.
    Bytes damaged = indexed;
    damaged[damaged.size() - 6] ^= 0xFF;
    EXPECT_FALSE(gunzip(damaged, kMaxAudioJsonBytes).has_value());
    // The cap holds for indexed members too.
    auto capped = gunzip(indexed, 1'000'000);
    ASSERT_FALSE(capped.has_value());
    EXPECT_NE(capped.error().message().find("more than"), std::string::npos);
}

} // namespace
} // namespace sonavell::zevracore
