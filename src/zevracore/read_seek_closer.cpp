#include "zevracore/read_seek_closer.h"

#include <algorithm>
#include <cstring>

namespace sonavell::zevracore {

int64_t ReadSeekCloser::Len() const
{
    return m_position >= Size() ? 0 : Size() - m_position;
}

ErrorOr<size_t> ReadSeekCloser::Read(std::span<uint8_t> out)
{
    m_lastRuneSize = -1;
    if (m_position >= Size())
        return out.empty() ? ErrorOr<size_t>(0) : fail(ErrorKind::EndOfFile, kEndOfFile);
    size_t count = std::min(out.size(), static_cast<size_t>(Size() - m_position));
    std::memcpy(out.data(), m_bytes.data() + m_position, count);
    m_position += static_cast<int64_t>(count);
    return count;
}

ErrorOr<size_t> ReadSeekCloser::ReadAt(std::span<uint8_t> out, int64_t offset) const
{
    if (offset < 0)
        return fail("read at negative offset");
    if (offset >= Size())
        return fail(ErrorKind::EndOfFile, kEndOfFile);
    size_t count = std::min(out.size(), static_cast<size_t>(Size() - offset));
    std::memcpy(out.data(), m_bytes.data() + offset, count);
    return count;
}

ErrorOr<uint8_t> ReadSeekCloser::ReadByte()
{
    m_lastRuneSize = -1;
    if (m_position >= Size())
        return fail(ErrorKind::EndOfFile, kEndOfFile);
    return m_bytes[static_cast<size_t>(m_position++)];
}

ErrorOr<void> ReadSeekCloser::UnreadByte()
{
    if (m_position <= 0)
        return fail("unread byte at beginning of bytes");
    m_lastRuneSize = -1;
    --m_position;
    return {};
}

ErrorOr<ReadSeekCloser::Rune> ReadSeekCloser::ReadRune()
{
    if (m_position >= Size()) {
        m_lastRuneSize = -1;
        return fail(ErrorKind::EndOfFile, kEndOfFile);
    }
    const uint8_t* p = m_bytes.data() + m_position;
    size_t available = static_cast<size_t>(Size() - m_position);
    Rune rune {0xFFFD, 1};
    uint8_t lead = p[0];
    auto continuation = [&](size_t i) { return i < available && (p[i] & 0xC0) == 0x80; };
    if (lead < 0x80) {
        rune = {lead, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) {
        rune = {char32_t(lead & 0x1F) << 6 | (p[1] & 0x3F), 2};
    } else if (lead >= 0xE0 && lead <= 0xEF && continuation(1) && continuation(2)) {
        char32_t cp = char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        // Overlong forms and UTF-16 surrogates are not characters.
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF))
            rune = {cp, 3};
    } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
        char32_t cp = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF)
            rune = {cp, 4};
    }
    m_position += rune.size;
    m_lastRuneSize = rune.size;
    return rune;
}

ErrorOr<void> ReadSeekCloser::UnreadRune()
{
    if (m_position <= 0)
        return fail("unread character at beginning of bytes");
    if (m_lastRuneSize < 0)
        return fail("unread character not directly after reading one");
    m_position -= m_lastRuneSize;
    m_lastRuneSize = -1;
    return {};
}

ErrorOr<int64_t> ReadSeekCloser::Seek(int64_t offset, Whence whence)
{
    m_lastRuneSize = -1;
    int64_t base = 0;
    switch (whence) {
    case Whence::Start:
        base = 0;
        break;
    case Whence::Current:
        base = m_position;
        break;
    case Whence::End:
        base = Size();
        break;
    default:
        return fail("seek: invalid whence");
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target))
        return fail("seek: position out of range");
    if (target < 0)
        return fail("seek: negative position");
    m_position = target;
    return target;
}

void ReadSeekCloser::Reset(std::span<const uint8_t> bytes)
{
    m_bytes = bytes;
    m_position = 0;
    m_lastRuneSize = -1;
}

ErrorOr<int64_t> ReadSeekCloser::WriteTo(const Writer& writer)
{
    m_lastRuneSize = -1;
    if (m_position >= Size())
        return 0;
    auto rest = m_bytes.subspan(static_cast<size_t>(m_position));
    size_t written = TRY(writer(rest));
    if (written > rest.size())
        return fail("write to: writer reported more bytes than it was given");
    m_position += static_cast<int64_t>(written);
    if (written < rest.size())
        return fail("short write");
    return static_cast<int64_t>(written);
}

} // namespace sonavell::zevracore
