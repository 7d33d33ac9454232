#include "zevracore/package_format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <libdeflate.h>
#include <isa-l/igzip_lib.h>

#include "common/os/file.h"
#include "zevracore/raw_buffer.h"
#include "zevracore/section_io.h"

namespace sonavell::zevracore {
namespace {

constexpr size_t kGzipTrailerBytes = 8;
constexpr int64_t kInitialGrowthBytes = int64_t(1) << 20;
// Deflate cannot expand data by more than about 1032 to 1; a trailer that
// claims more than this lies, and must not size the buffer.
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr int64_t kRatioSlackBytes = 64 << 10;

// Indexed members: each gzip member the writer produces carries its own
// stored length in an extra header field (RFC 1952 FEXTRA, subfield "ZB"),
// so a reader can find every member without inflating the ones before it
// and inflate them in parallel. Other gzip readers skip the field.
constexpr uint8_t kGzipMagic0 = 0x1f;
constexpr uint8_t kGzipMagic1 = 0x8b;
constexpr uint8_t kGzipDeflate = 8;
constexpr uint8_t kGzipFlagExtra = 0x04;
constexpr uint8_t kGzipOsUnknown = 255;
constexpr uint8_t kSubfieldId0 = 'Z';
constexpr uint8_t kSubfieldId1 = 'B';
constexpr size_t kIndexedHeaderBytes = 10 + 2 + 4 + 8; // fixed + XLEN + subfield header + length
constexpr size_t kIndexedMemberInputBytes = size_t(4) << 20;
// Small sections inflate faster than threads start.
constexpr int64_t kParallelMinBytes = int64_t(2) << 20;
constexpr unsigned kMaxInflateThreads = 4;
// Plain gzip sections at least this big are inflated a slice at a time, so
// from a file the compressed bytes never sit in memory whole next to the text
// they inflate to. Sections in memory take the same path, so a damaged
// package fails with the same error however it is read. The fuzzer's build
// lowers both numbers, so its small inputs reach this path and cross slice
// boundaries everywhere.
#ifdef SONAVELL_ZEVRA_STREAMED_SECTION_MIN_BYTES
constexpr int64_t kStreamedSectionMinBytes = SONAVELL_ZEVRA_STREAMED_SECTION_MIN_BYTES;
#else
constexpr int64_t kStreamedSectionMinBytes = int64_t(1) << 20;
#endif
#ifdef SONAVELL_ZEVRA_STREAM_SLICE_BYTES
constexpr size_t kStreamSliceBytes = SONAVELL_ZEVRA_STREAM_SLICE_BYTES;
#else
constexpr size_t kStreamSliceBytes = size_t(256) << 10;
#endif

void putInt64(uint8_t* out, int64_t value)
{
    auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int64_t getInt64(const uint8_t* in)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<int64_t>(bits);
}

uint32_t getUint32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void putUint32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

// Making a decompressor costs more than inflating a small section, and a
// listing inflates one configuration per package, so each thread keeps one.
// A decompressor holds no state from one call to the next. Null when out of
// memory (the next call tries again).
libdeflate_decompressor* threadDecompressor()
{
    thread_local Decompressor decompressor;
    if (!decompressor)
        decompressor.reset(libdeflate_alloc_decompressor());
    return decompressor.get();
}

// The size the last member says it inflates to (modulo 2^32): exact for the
// usual single-member section, a first guess otherwise.
int64_t trailerSizeHint(std::span<const uint8_t> compressed)
{
    if (compressed.size() < kGzipTrailerBytes)
        return 0;
    return getUint32(compressed.data() + compressed.size() - 4);
}

Error gzipError(libdeflate_result result)
{
    switch (result) {
    case LIBDEFLATE_BAD_DATA:
        return Error("gzip: invalid header, checksum or data");
    case LIBDEFLATE_SHORT_OUTPUT:
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return Error("gzip: invalid length");
    default:
        return Error("gzip: decompression failed");
    }
}

// Reads bytes of a section, from memory or through a file descriptor.
class SectionBytes {
public:
    explicit SectionBytes(std::span<const uint8_t> bytes) : m_bytes(bytes), m_size(static_cast<int64_t>(bytes.size())) {}
    SectionBytes(int fd, int64_t offset, int64_t size) : m_fd(fd), m_offset(offset), m_size(size) {}

    int64_t size() const { return m_size; }

    // Fills out from position; false on a short or failed read.
    bool readAt(int64_t position, std::span<uint8_t> out) const
    {
        if (position < 0 || static_cast<int64_t>(out.size()) > m_size - position)
            return false;
        if (m_fd < 0) {
            std::memcpy(out.data(), m_bytes.data() + position, out.size());
            return true;
        }
        size_t done = 0;
        while (done < out.size()) {
            ssize_t got = os::readAt(m_fd, out.data() + done, out.size() - done, m_offset + position + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    // Memory sections need no copy.
    const uint8_t* direct(int64_t position) const { return m_fd < 0 ? m_bytes.data() + position : nullptr; }

    // The bytes at position: in place for memory, read into scratch (which
    // must hold them) for a file. Null on a short or failed read.
    const uint8_t* view(int64_t position, size_t bytes, uint8_t* scratch) const
    {
        if (position < 0 || static_cast<int64_t>(bytes) > m_size - position)
            return nullptr;
        if (m_fd < 0)
            return direct(position);
        return readAt(position, {scratch, bytes}) ? scratch : nullptr;
    }

    // The whole section from the file, with the system's reason when the
    // read fails.
    ErrorOr<void> readWhole(uint8_t* out) const
    {
        size_t size = static_cast<size_t>(m_size);
        size_t done = 0;
        while (done < size) {
            ssize_t got = os::readAt(m_fd, out + done, size - done, m_offset + static_cast<int64_t>(done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return failf("read package: {}", std::strerror(errno));
            }
            if (got == 0)
                return fail("unexpected EOF");
            done += static_cast<size_t>(got);
        }
        return {};
    }

private:
    std::span<const uint8_t> m_bytes;
    int m_fd = -1;
    int64_t m_offset = 0;
    int64_t m_size = 0;
};

struct IndexedMember {
    int64_t input;
    int64_t inputBytes;
    int64_t output;
    int64_t outputBytes;
};

// Walks the member headers when every member carries its length; empty when
// the stream is not made only of such members (it is then inflated the
// ordinary way, which gives the authoritative result).
std::vector<IndexedMember> indexMembers(const SectionBytes& source, int64_t maxInflatedBytes)
{
    std::vector<IndexedMember> members;
    int64_t position = 0;
    int64_t output = 0;
    uint8_t header[kIndexedHeaderBytes];
    uint8_t trailer[4];
    while (position < source.size()) {
        if (!source.readAt(position, header))
            return {};
        if (header[0] != kGzipMagic0 || header[1] != kGzipMagic1 || header[2] != kGzipDeflate || header[3] != kGzipFlagExtra
            || header[10] != 12 || header[11] != 0 || header[12] != kSubfieldId0 || header[13] != kSubfieldId1
            || header[14] != 8 || header[15] != 0)
            return {};
        int64_t length = getInt64(header + 16);
        if (length < static_cast<int64_t>(kIndexedHeaderBytes + kGzipTrailerBytes) || length > source.size() - position)
            return {};
        if (!source.readAt(position + length - 4, trailer))
            return {};
        int64_t outputBytes = getUint32(trailer);
        if (outputBytes > maxInflatedBytes - output)
            return {};
        members.push_back({position, length, output, outputBytes});
        position += length;
        output += outputBytes;
    }
    return members;
}

// Inflates indexed members straight into their place in out, on a few
// threads. False if any member does not match its index entry.
bool inflateIndexed(const SectionBytes& source, const std::vector<IndexedMember>& members, RawBuffer& out, size_t padding)
{
    int64_t total = members.empty() ? 0 : members.back().output + members.back().outputBytes;
    if (!out.reserve(static_cast<size_t>(std::max<int64_t>(total, 1)), padding))
        return false;
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    auto work = [&] {
        libdeflate_decompressor* decompressor = threadDecompressor();
        if (!decompressor) {
            ok = false;
            return;
        }
        std::vector<uint8_t> input;
        for (size_t i; ok && (i = next.fetch_add(1)) < members.size();) {
            const IndexedMember& member = members[i];
            const uint8_t* in = source.direct(member.input);
            if (!in) {
                input.resize(static_cast<size_t>(member.inputBytes));
                if (!source.readAt(member.input, input)) {
                    ok = false;
                    return;
                }
                in = input.data();
            }
            size_t consumed = 0, produced = 0;
            libdeflate_result result = libdeflate_gzip_decompress_ex(decompressor, in,
                static_cast<size_t>(member.inputBytes), out.data() + member.output, static_cast<size_t>(member.outputBytes),
                &consumed, &produced);
            if (result != LIBDEFLATE_SUCCESS || consumed != static_cast<size_t>(member.inputBytes)
                || produced != static_cast<size_t>(member.outputBytes))
                ok = false;
        }
    };
    // Runs on its own threads: nothing may escape it.
    auto worker = [&] {
        try {
            work();
        } catch (...) {
            ok = false;
        }
    };
    unsigned threads = total >= kParallelMinBytes
        ? std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxInflateThreads, static_cast<unsigned>(members.size())})
        : 1;
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // fewer threads, same result
        }
    }
    worker();
    for (auto& thread : pool)
        thread.join();
    if (!ok)
        return false;
    out.setSize(static_cast<size_t>(total));
    return true;
}

// Inflates a whole gzip stream of one or more members held in memory.
ErrorOr<void> inflateWhole(std::span<const uint8_t> compressed, int64_t maxInflatedBytes, RawBuffer& out, size_t padding)
{
    libdeflate_decompressor* decompressor = threadDecompressor();
    if (!decompressor)
        return fail("gzip: out of memory");

    // Sized once from the trailer; a stream whose members claim less than they
    // hold grows, but never past the cap.
    int64_t possible = static_cast<int64_t>(compressed.size()) * kMaxDeflateRatio + kRatioSlackBytes;
    int64_t capacity = std::min({std::max(trailerSizeHint(compressed), int64_t(1)), possible, maxInflatedBytes});
    if (!out.reserve(static_cast<size_t>(capacity), padding))
        return fail("gzip: out of memory");
    size_t usable = static_cast<size_t>(capacity);
    size_t inPos = 0;
    size_t outPos = 0;
    while (inPos < compressed.size()) {
        size_t consumed = 0;
        size_t produced = 0;
        libdeflate_result result = libdeflate_gzip_decompress_ex(decompressor, compressed.data() + inPos,
            compressed.size() - inPos, out.data() + outPos, usable - outPos, &consumed, &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
            if (static_cast<int64_t>(usable) >= maxInflatedBytes)
                return failf("gzip: section inflates to more than {} bytes", maxInflatedBytes);
            usable = static_cast<size_t>(
                std::min(std::max(static_cast<int64_t>(usable) * 2, kInitialGrowthBytes), maxInflatedBytes));
            if (!out.reserve(usable, padding))
                return fail("gzip: out of memory");
            continue;
        }
        if (result != LIBDEFLATE_SUCCESS)
            return fail(gzipError(result));
        inPos += consumed;
        outPos += produced;
    }
    out.setSize(outPos);
    return {};
}

// Inflates a gzip stream of one or more members a slice of the compressed
// bytes at a time. ISA-L inflates about as fast as libdeflate, but as a
// stream, and checks every member's CRC and length. The text grows in the
// buffer only as far as the cap: a bomb is refused once it passes it,
// whatever its trailer claims.
ErrorOr<void> inflateStreamed(const SectionBytes& source, int64_t maxInflatedBytes, RawBuffer& out, size_t padding)
{
    uint8_t trailer[4];
    if (!source.readAt(source.size() - 4, trailer))
        return fail("unexpected EOF");
    // One byte of room past the cap tells a text of exactly the cap from a
    // longer one.
    const int64_t limit = maxInflatedBytes + 1;
    int64_t possible = source.size() * kMaxDeflateRatio + kRatioSlackBytes;
    int64_t capacity = std::min({std::max<int64_t>(getUint32(trailer), 1), possible, limit});
    if (!out.reserve(static_cast<size_t>(capacity), padding))
        return fail("gzip: out of memory");

    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;
    std::unique_ptr<uint8_t[]> scratch(source.direct(0) ? nullptr : new uint8_t[kStreamSliceBytes]);
    int64_t read = 0;
    size_t produced = 0;
    bool memberEnded = false;
    for (;;) {
        if (state->avail_in == 0) {
            if (read == source.size())
                break;
            size_t bytes = static_cast<size_t>(std::min<int64_t>(source.size() - read, kStreamSliceBytes));
            const uint8_t* slice = source.view(read, bytes, scratch.get());
            if (!slice)
                return fail("unexpected EOF");
            read += static_cast<int64_t>(bytes);
            state->next_in = const_cast<uint8_t*>(slice);
            state->avail_in = static_cast<uint32_t>(bytes);
        }
        if (memberEnded) {
            // Another member follows: it must be a whole gzip member too.
            uint8_t* in = state->next_in;
            uint32_t left = state->avail_in;
            isal_inflate_reset(state.get());
            state->crc_flag = ISAL_GZIP;
            state->next_in = in;
            state->avail_in = left;
            memberEnded = false;
        }
        if (static_cast<int64_t>(produced) == capacity) {
            if (capacity >= limit)
                return failf("gzip: section inflates to more than {} bytes", maxInflatedBytes);
            capacity = std::min(std::max(capacity * 2, kInitialGrowthBytes), limit);
            if (!out.reserve(static_cast<size_t>(capacity), padding))
                return fail("gzip: out of memory");
        }
        size_t room = std::min<size_t>(static_cast<size_t>(capacity) - produced, UINT32_MAX);
        state->next_out = out.data() + produced;
        state->avail_out = static_cast<uint32_t>(room);
        uint32_t inputBefore = state->avail_in;
        int result = isal_inflate(state.get());
        produced += room - state->avail_out;
        if (result < 0)
            return fail("gzip: invalid header, checksum or data");
        memberEnded = state->block_state == ISAL_BLOCK_FINISH;
        // A call that neither took input nor gave output would repeat forever.
        if (!memberEnded && state->avail_in == inputBefore && state->avail_out == room && state->avail_in > 0)
            return fail("gzip: decompression failed");
    }
    if (!memberEnded)
        return fail("gzip: unexpected end of stream");
    if (static_cast<int64_t>(produced) > maxInflatedBytes)
        return failf("gzip: section inflates to more than {} bytes", maxInflatedBytes);
    out.setSize(produced);
    return {};
}

// The one way a section is inflated, whether it lies in a file or in memory.
ErrorOr<void> inflateSection(const SectionBytes& source, int64_t maxInflatedBytes, RawBuffer& out, size_t padding)
{
    // Indexed members are read member by member, so the compressed section
    // never sits in memory whole next to its inflated text.
    auto members = indexMembers(source, maxInflatedBytes);
    if (!members.empty() && inflateIndexed(source, members, out, padding))
        return {};

    if (source.size() >= kStreamedSectionMinBytes)
        return inflateStreamed(source, maxInflatedBytes, out, padding);
    if (const uint8_t* bytes = source.direct(0))
        return inflateWhole({bytes, static_cast<size_t>(source.size())}, maxInflatedBytes, out, padding);

    RawBuffer compressed;
    if (!compressed.reserve(static_cast<size_t>(source.size())))
        return fail("read package: out of memory");
    TRY(source.readWhole(compressed.data()));
    compressed.setSize(static_cast<size_t>(source.size()));
    return inflateWhole(compressed.bytes(), maxInflatedBytes, out, padding);
}

} // namespace

ErrorOr<void> checkSectionBounds(int64_t offset, int64_t size, int64_t fileSize)
{
    if (offset < 0 || size < 0)
        return failf("section at offset {} with size {} is invalid", offset, size);
    // Written as a subtraction so a huge offset cannot overflow the sum.
    if (offset > fileSize || size > fileSize - offset)
        return failf("section at offset {} with size {} reaches past the end of the {}-byte file", offset, size, fileSize);
    if (size == 0)
        return fail("gzip: unexpected end of stream");
    return {};
}

std::array<uint8_t, kHeaderBytes> encodeHeader(const Header& header)
{
    std::array<uint8_t, kHeaderBytes> bytes {};
    const int64_t fields[] = {header.ConfigOffset, header.ConfigSize, header.CoverOffset, header.CoverSize,
        header.OggOffset, header.OggSize};
    for (size_t i = 0; i < 6; ++i)
        putInt64(bytes.data() + 8 * i, fields[i]);
    return bytes;
}

Header decodeHeader(std::span<const uint8_t, kHeaderBytes> bytes)
{
    const uint8_t* p = bytes.data();
    return Header {getInt64(p), getInt64(p + 8), getInt64(p + 16), getInt64(p + 24), getInt64(p + 32), getInt64(p + 40)};
}

ErrorOr<void> gunzipInto(std::span<const uint8_t> compressed, int64_t maxInflatedBytes, RawBuffer& out, size_t padding)
{
    if (compressed.empty())
        return fail("gzip: unexpected end of stream");
    return inflateSection(SectionBytes(compressed), maxInflatedBytes, out, padding);
}

ErrorOr<Bytes> gunzip(std::span<const uint8_t> compressed, int64_t maxInflatedBytes)
{
    RawBuffer buffer;
    TRY(gunzipInto(compressed, maxInflatedBytes, buffer, 0));
    return Bytes(buffer.bytes().begin(), buffer.bytes().end());
}

Bytes gzip(std::span<const uint8_t> bytes, int level)
{
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    Bytes out(libdeflate_gzip_compress_bound(compressor.get(), bytes.size()));
    size_t written = libdeflate_gzip_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
    out.resize(written);
    return out;
}

Bytes gzipIndexed(std::span<const uint8_t> bytes, int level)
{
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    Bytes out;
    size_t position = 0;
    do {
        size_t chunk = std::min(bytes.size() - position, kIndexedMemberInputBytes);
        std::span<const uint8_t> input = bytes.subspan(position, chunk);
        size_t bound = libdeflate_deflate_compress_bound(compressor.get(), chunk);
        size_t start = out.size();
        out.resize(start + kIndexedHeaderBytes + bound + kGzipTrailerBytes);
        uint8_t* header = out.data() + start;
        const uint8_t fixed[] = {kGzipMagic0, kGzipMagic1, kGzipDeflate, kGzipFlagExtra, 0, 0, 0, 0, 0, kGzipOsUnknown,
            12, 0, kSubfieldId0, kSubfieldId1, 8, 0};
        std::memcpy(header, fixed, sizeof fixed);
        size_t deflated = libdeflate_deflate_compress(compressor.get(), input.data(), input.size(),
            header + kIndexedHeaderBytes, bound);
        size_t member = kIndexedHeaderBytes + deflated + kGzipTrailerBytes;
        putInt64(header + 16, static_cast<int64_t>(member));
        uint8_t* trailer = header + kIndexedHeaderBytes + deflated;
        putUint32(trailer, libdeflate_crc32(0, input.data(), input.size()));
        putUint32(trailer + 4, static_cast<uint32_t>(input.size()));
        out.resize(start + member);
        position += chunk;
    } while (position < bytes.size());
    return out;
}

ErrorOr<void> readSectionInto(int fd, int64_t offset, int64_t size, int64_t maxInflatedBytes, RawBuffer& out, size_t padding)
{
    os::FileStatus status;
    if (os::status(fd, status) != 0)
        return failf("stat package: {}", std::strerror(errno));
    TRY(checkSectionBounds(offset, size, status.size));
    return inflateSection(SectionBytes(fd, offset, size), maxInflatedBytes, out, padding);
}

ErrorOr<Bytes> readAndDecompressSection(int fd, int64_t offset, int64_t size, int64_t maxInflatedBytes)
{
    RawBuffer buffer;
    TRY(readSectionInto(fd, offset, size, maxInflatedBytes, buffer, 0));
    return Bytes(buffer.bytes().begin(), buffer.bytes().end());
}

} // namespace sonavell::zevracore
