#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zevracore/json.h"

namespace sonavell::zevracore {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable()
{
    std::array<uint8_t, 256> table {};
    for (auto& entry : table)
        entry = kInvalid;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();

// Stems are megabytes of Base64: decode 32 characters per step with AVX2
// where the processor has it (table lookups by nibble, as in the published
// vectorised decoders). Stops at the first block holding anything but the
// 64 letters and leaves that block to the scalar loop, which reports it.
// Needs at least 45 characters left per step: each step stores 32 bytes of
// which 24 are output, and the 8 extra land where later output goes.
constexpr size_t kVectorMinRemaining = 45;

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t decodeVector(const uint8_t* in, size_t length, uint8_t* out)
{
    const __m256i lutLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
        0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
        0x1A);
    const __m256i lutHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
        -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2f);
    const __m256i mergePairs = _mm256_set1_epi32(0x01400140);
    const __m256i mergeHalves = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
        9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    size_t done = 0;
    while (length - done >= kVectorMinRemaining) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
        __m256i lowNibbles = _mm256_and_si256(text, mask2F);
        __m256i low = _mm256_shuffle_epi8(lutLow, lowNibbles);
        __m256i high = _mm256_shuffle_epi8(lutHigh, highNibbles);
        if (!_mm256_testz_si256(low, high))
            break;
        __m256i isSlash = _mm256_cmpeq_epi8(text, mask2F);
        __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(isSlash, highNibbles));
        __m256i values = _mm256_add_epi8(text, roll);
        __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, mergePairs), mergeHalves);
        merged = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), pack);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 4 * 3), merged);
        done += 32;
    }
    return done;
}

bool haveVectorDecoder()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
size_t decodeVector(const uint8_t*, size_t, uint8_t*) { return 0; }
bool haveVectorDecoder() { return false; }
#endif

} // namespace

std::string base64Encode(std::span<const uint8_t> bytes)
{
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

size_t base64DecodedSize(std::string_view text)
{
    if (text.size() % 4 != 0)
        return 0;
    size_t size = text.size() / 4 * 3;
    if (!text.empty() && text.back() == '=')
        --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --size;
    return size;
}

ErrorOr<void> base64DecodeInto(std::string_view text, uint8_t* out)
{
    if (text.size() % 4 != 0)
        return failf("illegal base64 data at input byte {}", text.size() / 4 * 4);
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    size_t quads = text.size() / 4;
    size_t full = quads > 0 && text.back() == '=' ? quads - 1 : quads;

    size_t q = 0;
    if (haveVectorDecoder() && full * 4 >= kVectorMinRemaining) {
        size_t consumed = decodeVector(in, full * 4, out);
        q = consumed / 4;
        in += consumed;
        out += consumed / 4 * 3;
    }
    // Eight characters per step: any invalid one sets the high bit of the
    // OR of the table lookups, so the common path has a single branch.
    for (; q + 2 <= full; q += 2, in += 8, out += 6) {
        uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        uint32_t e = kDecode[in[4]], f = kDecode[in[5]], g = kDecode[in[6]], h = kDecode[in[7]];
        if ((a | b | c | d | e | f | g | h) & 0x80)
            break;
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        uint32_t w = e << 18 | f << 12 | g << 6 | h;
        out[0] = uint8_t(v >> 16), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v);
        out[3] = uint8_t(w >> 16), out[4] = uint8_t(w >> 8), out[5] = uint8_t(w);
    }
    for (; q < full; ++q, in += 4, out += 3) {
        uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if ((a | b | c | d) & 0x80) {
            size_t at = q * 4;
            for (size_t k = 0; k < 4; ++k)
                if (kDecode[in[k]] == kInvalid) {
                    at += k;
                    break;
                }
            return failf("illegal base64 data at input byte {}", at);
        }
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        out[0] = uint8_t(v >> 16), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v);
    }
    if (full == quads)
        return {};
    // Last quad with padding: "xx==" or "xxx=".
    size_t at = full * 4;
    uint32_t a = kDecode[in[0]], b = kDecode[in[1]];
    if ((a | b) & 0x80)
        return failf("illegal base64 data at input byte {}", at);
    if (in[2] == '=') {
        if (in[3] != '=')
            return failf("illegal base64 data at input byte {}", at + 3);
        out[0] = uint8_t((a << 2) | (b >> 4));
        return {};
    }
    uint32_t c = kDecode[in[2]];
    if (c & 0x80)
        return failf("illegal base64 data at input byte {}", at + 2);
    uint32_t v = a << 18 | b << 12 | c << 6;
    out[0] = uint8_t(v >> 16), out[1] = uint8_t(v >> 8);
    return {};
}

ErrorOr<Bytes> base64Decode(std::string_view text)
{
    Bytes out(base64DecodedSize(text));
    TRY(base64DecodeInto(text, out.data()));
    return out;
}

} // namespace sonavell::zevracore
