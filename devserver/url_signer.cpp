#include "url_signer.h"

#include <sodium.h>

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace sonavell::devserver {

UrlSigner::UrlSigner(std::string_view key)
{
    std::array<unsigned char, crypto_auth_hmacsha256_KEYBYTES> derived {};
    crypto_generichash(derived.data(), derived.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
        nullptr, 0);
    m_key.assign(reinterpret_cast<const char*>(derived.data()), derived.size());
}

std::string UrlSigner::signature(std::string_view objectKey, std::int64_t expiresAtUnix) const
{
    // The newline cannot occur in an object key, so key and time never blur.
    std::string message = fmt::format("{}\n{}", objectKey, expiresAtUnix);
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac {};
    crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
        reinterpret_cast<const unsigned char*>(m_key.data()));
    std::string hex(mac.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
    hex.pop_back();
    return hex;
}

SignatureCheck UrlSigner::check(std::string_view objectKey, std::string_view expiresText,
    std::string_view signatureHex, std::int64_t nowUnix) const
{
    std::int64_t expires = 0;
    auto [end, error] = std::from_chars(expiresText.data(), expiresText.data() + expiresText.size(), expires);
    if (error != std::errc() || end != expiresText.data() + expiresText.size() || expiresText.empty())
        return SignatureCheck::Invalid;
    std::string expected = signature(objectKey, expires);
    if (signatureHex.size() != expected.size()
        || sodium_memcmp(expected.data(), signatureHex.data(), expected.size()) != 0)
        return SignatureCheck::Invalid;
    return nowUnix > expires ? SignatureCheck::Expired : SignatureCheck::Valid;
}

std::string UrlSigner::presign(std::string_view baseUrl, std::string_view objectKey, std::chrono::seconds lifetime) const
{
    std::int64_t expires = unixNow() + lifetime.count();
    return fmt::format("{}/storage/{}?expires={}&signature={}", baseUrl, objectKey, expires, signature(objectKey, expires));
}

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace sonavell::devserver
