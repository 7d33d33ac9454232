#include "hostile_packages.h"

#include <zlib.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "zevracore/json.h"
#include "zevracore/package_format.h"
#include "zevracore/package_writer.h"

namespace sonavell::fuzz {
namespace {

using zevracore::Bytes;

// Big enough that the audio section, Base64 of noise, stays above a
// mebibyte compressed.
constexpr size_t kLargeStemBytes = 1'600'000;
constexpr size_t kBombUnitBytes = size_t(1) << 20;
constexpr size_t kBombUnits = 2048; // 2 GiB of text

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

zevracore::Config largeConfig()
{
    zevracore::Config config;
    config.TrackID = "large";
    config.TrackName = "Large";
    config.Tempo = 120;
    config.TransitionBar = 4;
    config.Signature = {4, 4};
    config.FileNamesSorted = {{"a.ogg"}, {"b.ogg"}};
    return config;
}

std::string largeAudioText()
{
    return zevracore::audioJsonText({{{"a.ogg", pseudoRandomBytes(kLargeStemBytes, 11)}}, {{"b.ogg", pseudoRandomBytes(5000, 12)}}});
}

Bytes packageWithAudio(std::span<const uint8_t> audioSection)
{
    static const Bytes config = zevracore::gzip(bytesOf(zevracore::configJsonText(largeConfig())));
    static const Bytes cover = zevracore::gzip(bytesOf(zevracore::coverJsonText({pseudoRandomBytes(3000, 13)})));
    return zevracore::assemblePackage(config, cover, audioSection);
}

// Runs deflate over input with the given flush and appends what it writes.
void deflateInto(z_stream& stream, std::string_view input, int flush, Bytes& out)
{
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    uint8_t chunk[16384];
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        int result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (stream.avail_out == 0 || stream.avail_in > 0);
}

void putUint32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

Bytes gzipOfRepeats(std::string_view prefix, std::string_view unit, size_t count, std::string_view suffix)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 255};
    // A full flush empties the compressor's window and ends on a byte
    // boundary, so a unit compressed after one comes out as the same bytes
    // every time and can be copied instead of compressed again.
    deflateInto(stream, prefix, Z_FULL_FLUSH, out);
    Bytes previous;
    bool repeats = false;
    for (size_t i = 0; i < count; ++i) {
        if (repeats) {
            out.insert(out.end(), previous.begin(), previous.end());
            continue;
        }
        Bytes block;
        deflateInto(stream, unit, Z_FULL_FLUSH, block);
        repeats = block == previous;
        out.insert(out.end(), block.begin(), block.end());
        previous = std::move(block);
    }
    deflateInto(stream, suffix, Z_FINISH, out);
    deflateEnd(&stream);

    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(prefix.data()), static_cast<uInt>(prefix.size()));
    const uLong unitCrc = crc32(0, reinterpret_cast<const Bytef*>(unit.data()), static_cast<uInt>(unit.size()));
    for (size_t i = 0; i < count; ++i)
        crc = crc32_combine(crc, unitCrc, static_cast<z_off_t>(unit.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(suffix.data()), static_cast<uInt>(suffix.size()));
    uint64_t total = prefix.size() + uint64_t(count) * unit.size() + suffix.size();
    putUint32(out, static_cast<uint32_t>(crc));
    putUint32(out, static_cast<uint32_t>(total)); // the length modulo 2^32, as gzip stores it
    return out;
}

Bytes gzipBombPackage()
{
    std::string unit(kBombUnitBytes, 'A');
    return packageWithAudio(gzipOfRepeats(R"([[{"FileName":"a.ogg","Content":")", unit, kBombUnits, R"("}]])"));
}

Bytes pseudoRandomBytes(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<HostilePackage> largeHostilePackages()
{
    const std::string text = largeAudioText();
    const Bytes member = zevracore::gzip(bytesOf(text));
    const Bytes valid = packageWithAudio(member);

    auto changed = [&](const std::function<void(Bytes&)>& change) {
        Bytes section = member;
        change(section);
        return packageWithAudio(section);
    };
    std::string badBase64 = text;
    badBase64[text.find("\"Content\":\"") + 11 + text.size() / 3] = '!';
    Bytes indexed = zevracore::gzipIndexed(bytesOf(text));
    indexed[indexed.size() / 2] ^= 0xFF;

    std::vector<HostilePackage> packages;
    packages.push_back({"large_valid", valid});
    packages.push_back({"large_truncated_stream", changed([](Bytes& b) { b.resize(b.size() - b.size() / 4); })});
    packages.push_back({"large_truncated_file", Bytes(valid.begin(), valid.end() - 1000)});
    packages.push_back({"large_flipped_byte", changed([](Bytes& b) { b[b.size() / 2] ^= 0xFF; })});
    packages.push_back({"large_bad_crc", changed([](Bytes& b) { b[b.size() - 6] ^= 0x55; })});
    packages.push_back({"large_bad_length", changed([](Bytes& b) { b[b.size() - 2] ^= 0x55; })});
    packages.push_back({"large_garbage_after_member", changed([](Bytes& b) { b.push_back('x'); })});
    packages.push_back({"large_half_header_after_member", changed([](Bytes& b) {
        b.insert(b.end(), {0x1f, 0x8b, 8, 0, 0});
    })});
    packages.push_back({"large_second_member_broken", changed([&](Bytes& b) {
        b.insert(b.end(), member.begin(), member.begin() + static_cast<ptrdiff_t>(member.size() / 2));
    })});
    packages.push_back({"large_bad_base64", packageWithAudio(zevracore::gzip(bytesOf(badBase64)))});
    packages.push_back({"large_damaged_indexed_member", packageWithAudio(indexed)});
    packages.push_back({"large_gzip_bomb", gzipBombPackage()});
    return packages;
}

} // namespace sonavell::fuzz
