#include "zevracore/package_format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>

#include <libdeflate.h>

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

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The size the last member says it inflates to (modulo 2^32): exact for the
// usual single-member section, a first guess otherwise.
int64_t trailerSizeHint(std::span<const uint8_t> compressed)
{
    if (compressed.size() < kGzipTrailerBytes)
        return 0;
    const uint8_t* p = compressed.data() + compressed.size() - 4;
    return int64_t(p[0]) | int64_t(p[1]) << 8 | int64_t(p[2]) << 16 | int64_t(p[3]) << 24;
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
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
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
        libdeflate_result result = libdeflate_gzip_decompress_ex(decompressor.get(), compressed.data() + inPos,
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

ErrorOr<void> readSectionInto(int fd, int64_t offset, int64_t size, int64_t maxInflatedBytes, RawBuffer& out, size_t padding)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return failf("stat package: {}", std::strerror(errno));
    TRY(checkSectionBounds(offset, size, status.st_size));

    RawBuffer compressed;
    if (!compressed.reserve(static_cast<size_t>(size)))
        return fail("read package: out of memory");
    size_t done = 0;
    while (done < static_cast<size_t>(size)) {
        ssize_t got = pread(fd, compressed.data() + done, static_cast<size_t>(size) - done, offset + static_cast<int64_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failf("read package: {}", std::strerror(errno));
        }
        if (got == 0)
            return fail("unexpected EOF");
        done += static_cast<size_t>(got);
    }
    compressed.setSize(done);
    return gunzipInto(compressed.bytes(), maxInflatedBytes, out, padding);
}

ErrorOr<Bytes> readAndDecompressSection(int fd, int64_t offset, int64_t size, int64_t maxInflatedBytes)
{
    RawBuffer buffer;
    TRY(readSectionInto(fd, offset, size, maxInflatedBytes, buffer, 0));
    return Bytes(buffer.bytes().begin(), buffer.bytes().end());
}

} // namespace sonavell::zevracore
