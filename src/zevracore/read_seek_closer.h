#pragma once
// An in-memory reader over one byte list, the seekable and closable source the
// Ogg Vorbis decoder reads a stem from (looping seeks back to the start).
// It never owns the bytes: they stay with the OggFile they came from and must
// outlive the reader.
//
// Thread contract: one reader belongs to one thread at a time (the decoder's).
// It never allocates, so it is safe inside the audio path.

#include <cstdint>
#include <functional>
#include <span>

#include "common/error.h"

namespace sonavell::zevracore {

enum class Whence { Start, Current, End };

class ReadSeekCloser {
public:
    // The text of the error that marks the end of the bytes; callers ask for
    // its kind, ErrorKind::EndOfFile.
    static constexpr const char* kEndOfFile = "EOF";
    static bool isEndOfFile(const Error& error) { return error.is(ErrorKind::EndOfFile); }

    using Writer = std::function<ErrorOr<size_t>(std::span<const uint8_t>)>;

    ReadSeekCloser() = default;
    explicit ReadSeekCloser(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // Copies up to out.size() bytes from the current position. With nothing
    // left (and out not empty) fails with kEndOfFile.
    ErrorOr<size_t> Read(std::span<uint8_t> out);
    // Copies from offset without moving the position. A count smaller than
    // out.size() means the end was reached; an offset at or past the end fails
    // with kEndOfFile, a negative one with its own error.
    ErrorOr<size_t> ReadAt(std::span<uint8_t> out, int64_t offset) const;
    ErrorOr<uint8_t> ReadByte();
    // Steps back one byte; fails at the start.
    ErrorOr<void> UnreadByte();
    // Decodes one UTF-8 character: its code point and its size in bytes. An
    // invalid sequence gives U+FFFD of size 1.
    struct Rune {
        char32_t codePoint;
        int size;
    };
    ErrorOr<Rune> ReadRune();
    // Steps back over the character of the directly preceding ReadRune only.
    ErrorOr<void> UnreadRune();
    // Moves the position; fails on a negative result. Seeking past the end
    // is allowed (reads then report the end).
    ErrorOr<int64_t> Seek(int64_t offset, Whence whence);
    // Total size and unread byte count.
    int64_t Size() const { return static_cast<int64_t>(m_bytes.size()); }
    int64_t Len() const;
    void Reset(std::span<const uint8_t> bytes);
    // Hands the unread rest to writer and moves to the end; returns the bytes
    // written.
    ErrorOr<int64_t> WriteTo(const Writer& writer);
    // Does nothing and always succeeds.
    ErrorOr<void> Close() { return {}; }

private:
    std::span<const uint8_t> m_bytes;
    int64_t m_position = 0;
    int m_lastRuneSize = -1;
};

} // namespace sonavell::zevracore
