#include "credentials.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace sonavell::devserver {

namespace {
constexpr std::size_t kTokenBytes = 32;

std::string toHex(const unsigned char* bytes, std::size_t length)
{
    std::string hex(length * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, length);
    hex.pop_back();
    return hex;
}
}

ErrorOr<void> initialiseCrypto()
{
    if (sodium_init() < 0)
        return fail("cannot initialise libsodium");
    return {};
}

ErrorOr<std::string> hashPassword(std::string_view password)
{
    std::array<char, crypto_pwhash_STRBYTES> stored {};
    if (crypto_pwhash_str(stored.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return fail("out of memory while hashing a password");
    return std::string(stored.data());
}

bool verifyPassword(std::string_view storedHash, std::string_view password)
{
    if (storedHash.empty())
        return false;
    std::string terminated(storedHash);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

bool isEmailAddress(std::string_view email)
{
    if (email.empty() || email.size() > kMaxEmailChars)
        return false;
    for (unsigned char c : email) {
        if (c < 0x20 || c == 0x7F || c == ' ')
            return false;
    }
    auto at = email.find('@');
    if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
        return false;
    // A full stop with at least one character on each side in the domain.
    auto domain = email.substr(at + 1);
    return domain.size() >= 3 && domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

std::size_t passwordLength(std::string_view password)
{
    std::size_t count = 0;
    for (unsigned char byte : password)
        count += (byte & 0xC0) != 0x80;
    return count;
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return toHex(buffer.data(), buffer.size());
}

std::string newAccessToken() { return randomHex(kTokenBytes); }

std::string tokenDigest(std::string_view token)
{
    std::array<unsigned char, crypto_generichash_BYTES> digest {};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
        nullptr, 0);
    return toHex(digest.data(), digest.size());
}

std::string newId()
{
    std::array<unsigned char, 16> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string hex = toHex(bytes.data(), bytes.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
        + hex.substr(20);
}

} // namespace sonavell::devserver
