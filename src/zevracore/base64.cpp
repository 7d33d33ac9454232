#include <array>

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

    // Eight characters per step: any invalid one sets the high bit of the
    // OR of the table lookups, so the common path has a single branch.
    size_t q = 0;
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
