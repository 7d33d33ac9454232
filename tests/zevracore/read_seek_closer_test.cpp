#include <gtest/gtest.h>

#include "zevracore/read_seek_closer.h"

namespace sonavell::zevracore {
namespace {

std::span<const uint8_t> bytesOf(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

TEST(ReadSeekCloser, ReadsSeeksAndReportsTheEnd)
{
    ReadSeekCloser reader(bytesOf("hello world"));
    EXPECT_EQ(reader.Size(), 11);
    uint8_t buffer[5];
    EXPECT_EQ(reader.Read(buffer), 5u);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(buffer), 5), "hello");
    EXPECT_EQ(reader.Len(), 6);
    EXPECT_EQ(reader.Seek(-5, Whence::End), 6);
    EXPECT_EQ(reader.Read(buffer), 5u);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(buffer), 5), "world");
    auto end = reader.Read(buffer);
    ASSERT_FALSE(end.has_value());
    EXPECT_TRUE(ReadSeekCloser::isEndOfFile(end.error()));

    // Looping: back to the start reads the same bytes again.
    EXPECT_EQ(reader.Seek(0, Whence::Start), 0);
    EXPECT_EQ(reader.ReadByte(), 'h');
    EXPECT_EQ(reader.Seek(2, Whence::Current), 3);
    EXPECT_EQ(reader.ReadByte(), 'l');
    EXPECT_FALSE(reader.Seek(-100, Whence::Current).has_value());
    EXPECT_EQ(reader.Seek(100, Whence::Start), 100);
    EXPECT_EQ(reader.Len(), 0);
    EXPECT_FALSE(reader.ReadByte().has_value());
    EXPECT_EQ(reader.Seek(1, Whence::End), 12); // past the end is allowed
    EXPECT_FALSE(reader.Seek(1, static_cast<Whence>(9)).has_value());
    EXPECT_TRUE(reader.Close().has_value());
}

TEST(ReadSeekCloser, ReadAtLeavesThePositionAlone)
{
    ReadSeekCloser reader(bytesOf("abcdef"));
    uint8_t buffer[4];
    EXPECT_EQ(reader.ReadAt(buffer, 4), 2u); // short count: the end was reached
    EXPECT_EQ(buffer[0], 'e');
    EXPECT_TRUE(ReadSeekCloser::isEndOfFile(reader.ReadAt(buffer, 6).error()));
    EXPECT_FALSE(reader.ReadAt(buffer, -1).has_value());
    EXPECT_EQ(reader.Len(), 6);
}

TEST(ReadSeekCloser, UnreadsOneByteOrTheLastCharacter)
{
    ReadSeekCloser reader(bytesOf("a\xC3\xA9\xE2\x99\xAA\xF0\x9F\x8E\xB5\xFFz"));
    EXPECT_FALSE(reader.UnreadByte().has_value());
    EXPECT_FALSE(reader.UnreadRune().has_value());
    struct Expected {
        char32_t codePoint;
        int size;
    };
    const Expected runes[] = {{U'a', 1}, {U'é', 2}, {U'♪', 3}, {U'🎵', 4}, {0xFFFD, 1}, {U'z', 1}};
    for (const Expected& e : runes) {
        auto rune = reader.ReadRune();
        ASSERT_TRUE(rune.has_value());
        EXPECT_EQ(rune->codePoint, e.codePoint);
        EXPECT_EQ(rune->size, e.size);
    }
    EXPECT_TRUE(ReadSeekCloser::isEndOfFile(reader.ReadRune().error()));

    reader.Seek(1, Whence::Start);
    EXPECT_EQ(reader.ReadRune()->size, 2);
    EXPECT_TRUE(reader.UnreadRune().has_value());
    EXPECT_EQ(reader.Len(), reader.Size() - 1);
    EXPECT_FALSE(reader.UnreadRune().has_value()); // only once per ReadRune
    EXPECT_EQ(reader.ReadByte(), 0xC3);
    EXPECT_FALSE(reader.UnreadRune().has_value()); // not after a byte read
    EXPECT_TRUE(reader.UnreadByte().has_value());
    EXPECT_EQ(reader.ReadByte(), 0xC3);
}

TEST(ReadSeekCloser, ResetAndWriteToHandOverTheUnreadRest)
{
    ReadSeekCloser reader(bytesOf("first"));
    reader.Reset(bytesOf("second"));
    EXPECT_EQ(reader.Size(), 6);
    EXPECT_EQ(reader.ReadByte(), 's');
    std::string sink;
    auto written = reader.WriteTo([&](std::span<const uint8_t> bytes) -> ErrorOr<size_t> {
        sink.append(bytes.begin(), bytes.end());
        return bytes.size();
    });
    EXPECT_EQ(written, 5);
    EXPECT_EQ(sink, "econd");
    EXPECT_EQ(reader.Len(), 0);
    EXPECT_EQ(reader.WriteTo([](std::span<const uint8_t>) -> ErrorOr<size_t> { return fail("unused"); }), 0);
}

} // namespace
} // namespace sonavell::zevracore
