#include "common/secrets.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sonavell {

std::string randomSecretHex(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        std::fputs("the system's random source failed\n", stderr);
        std::abort();
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    for (unsigned char byte : buffer) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

bool secretsMatch(std::string_view expected, std::string_view given)
{
    if (expected.empty() || given.size() != expected.size())
        return false;
    // Every byte is looked at whatever the earlier ones were; volatile keeps
    // the compiler from ending the loop early.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference = difference | static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0;
}

} // namespace sonavell
