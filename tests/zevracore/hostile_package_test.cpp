// Hostile packages past the size at which a section is inflated a slice at a
// time: damaged ones fail alike however they are read, and a gzip bomb is
// refused before its text takes memory.

#include <fstream>

#include <gtest/gtest.h>

#include "common/os/file.h"
#include "hostile_packages.h"
#include "support/test_home.h"
#include "zevracore/json.h"
#include "zevracore/json_internal.h"
#include "zevracore/package_format.h"
#include "zevracore/package_writer.h"
#include "zevracore/raw_buffer.h"
#include "zevracore/section_io.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevracore {
namespace {

std::filesystem::path writeFile(std::span<const uint8_t> bytes, const std::string& name = "p.zevra")
{
    auto path = testing::makeTempDir() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

Header headerOf(const Bytes& package)
{
    return decodeHeader(std::span<const uint8_t, kHeaderBytes>(package.data(), kHeaderBytes));
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Bytes drawn from `values` different values: the fewer, the better their
// Base64 compresses.
Bytes sparseBytes(size_t size, unsigned values, uint32_t seed)
{
    Bytes bytes(size);
    uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>((state >> 16) % values);
    }
    return bytes;
}

// Readers over memory (tests, fuzzing, uploads) and over a file (the player,
// the catalogue) must not tell a package apart: the fuzz harness holds them
// to it.
TEST(HostilePackage, DamagedLargePackagesFailAlikeFromAFileAndFromMemory)
{
    const auto packages = fuzz::largeHostilePackages();
    ASSERT_GE(packages.size(), 10u);
    for (size_t i = 0; i < packages.size(); ++i) {
        const auto& package = packages[i];
        SCOPED_TRACE(package.name);
        ASSERT_GE(headerOf(package.bytes).OggSize, int64_t(1) << 20) << "too small to be read as a stream";
        auto path = writeFile(package.bytes, package.name);
        auto fromFile = UnpackFromFile(path);
        auto fromMemory = unpackFromBytes(package.bytes);
        if (i == 0) {
            ASSERT_TRUE(fromFile.has_value()) << fromFile.error().message();
            ASSERT_TRUE(fromMemory.has_value()) << fromMemory.error().message();
            EXPECT_TRUE(fromFile->OggFiles == fromMemory->OggFiles);
            EXPECT_EQ(fromFile->OggFiles.size(), 2u);
            continue;
        }
        ASSERT_FALSE(fromFile.has_value());
        ASSERT_FALSE(fromMemory.has_value());
        EXPECT_EQ(fromFile.error().message(), fromMemory.error().message());
        EXPECT_EQ(fromFile.error().kind(), fromMemory.error().kind());
        // Only the audio is damaged.
        EXPECT_TRUE(ConfigFromFileName(path).has_value());
        EXPECT_TRUE(configFromBytes(package.bytes).has_value());
        EXPECT_TRUE(CoverFromFileName(path).has_value());
        EXPECT_TRUE(coverFromBytes(package.bytes).has_value());
    }
}

// 2 MB of gzip that inflate to 2 GiB of valid Base64: only the ratio of text
// to stored bytes can refuse it, and it must do so after tens of megabytes,
// whatever the trailer claims.
TEST(HostilePackage, GzipBombIsRefusedBeforeItsTextTakesMemory)
{
    constexpr int64_t kMemoryBound = int64_t(32) << 20;
    const Bytes bomb = fuzz::gzipBombPackage();
    const Header header = headerOf(bomb);
    const int64_t cap = sectionInflateCap(header.OggSize, kMaxAudioJsonBytes);
    EXPECT_LE(cap, kMemoryBound);
    const std::string refusal = fmt::format("gzip: section inflates to more than {} bytes", cap);

    auto path = writeFile(bomb);
    auto fromFile = UnpackFromFile(path);
    ASSERT_FALSE(fromFile.has_value());
    EXPECT_EQ(fromFile.error().message(), refusal);
    auto fromMemory = unpackFromBytes(bomb);
    ASSERT_FALSE(fromMemory.has_value());
    EXPECT_EQ(fromMemory.error().message(), refusal);

    // What the reader asks of the system stays within the cap (and a page of
    // rounding), over a file and over memory.
    const size_t asked = static_cast<size_t>(cap) + (size_t(64) << 10);
    RawBuffer fileText;
    int fd = os::openForReading(path);
    ASSERT_GE(fd, 0);
    auto read = readSectionInto(fd, header.OggOffset, header.OggSize, cap, fileText, kJsonPadding);
    os::close(fd);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), refusal);
    EXPECT_LE(fileText.capacity(), asked);
    RawBuffer memoryText;
    auto section = std::span<const uint8_t>(bomb).subspan(static_cast<size_t>(header.OggOffset), static_cast<size_t>(header.OggSize));
    auto inflated = gunzipInto(section, cap, memoryText, kJsonPadding);
    ASSERT_FALSE(inflated.has_value());
    EXPECT_EQ(inflated.error().message(), refusal);
    EXPECT_LE(memoryText.capacity(), asked);
}

// Stems that compress far better than music (Vorbis of silence inflates
// about 2.7 times) still read, well past the floor below which the ratio is
// never checked.
TEST(HostilePackage, AudioThatCompressesSeveralTimesOverStillReads)
{
    // Base64 of four letters only: about two bits in every character.
    constexpr size_t kContentChars = size_t(18) << 20;
    const char letters[] = {'A', 'Q', 'g', 'w'};
    std::string content(kContentChars, 'A');
    uint32_t state = 21;
    for (char& c : content) {
        state = state * 1664525u + 1013904223u;
        c = letters[state >> 30];
    }
    std::string text = R"([[{"FileName":"quiet.ogg","Content":")" + content + R"("}]])";
    Bytes section = gzip(bytesOf(text), 1);
    ASSERT_GT(static_cast<int64_t>(text.size()), kInflateFloorBytes);
    ASSERT_GT(static_cast<double>(text.size()) / static_cast<double>(section.size()), 3.0);
    const Bytes stem = base64Decode(content).value();
    Bytes package = assemblePackage(gzip(bytesOf("{}")), gzip(bytesOf("{}")), section);
    for (auto unpacked : {UnpackFromFile(writeFile(package)), unpackFromBytes(package)}) {
        ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
        ASSERT_EQ(unpacked->OggFiles.size(), 1u);
        ASSERT_EQ(unpacked->OggFiles[0].size(), 1u);
        EXPECT_TRUE(unpacked->OggFiles[0][0].Content == stem);
    }
}

// The cap is exact on both ways of inflating (whole for small sections, a
// slice at a time for big ones), from a file and from memory.
TEST(HostilePackage, SectionsInflateToExactlyTheirCapAndNoFurther)
{
    for (size_t stem : {size_t(20'000), size_t(1'600'000)}) {
        SCOPED_TRACE(stem);
        const Bytes text = bytesOf(base64Encode(sparseBytes(stem, 256, 5)));
        const Bytes section = gzip(text);
        const auto length = static_cast<int64_t>(text.size());
        EXPECT_EQ(gunzip(section, length), text);
        EXPECT_FALSE(gunzip(section, length - 1).has_value());
        int fd = os::openForReading(writeFile(section));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readAndDecompressSection(fd, 0, static_cast<int64_t>(section.size()), length), text);
        auto over = readAndDecompressSection(fd, 0, static_cast<int64_t>(section.size()), length - 1);
        os::close(fd);
        ASSERT_FALSE(over.has_value());
        EXPECT_EQ(over.error().message(), fmt::format("gzip: section inflates to more than {} bytes", length - 1));
    }
}

} // namespace
} // namespace sonavell::zevracore
