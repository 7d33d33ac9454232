#include "common/secrets.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sodium.h>

namespace sonavell {

namespace {

void initialiseOnce()
{
    // Safe to call again and from several threads; fails only when the
    // system has no random source, and then no secret can be made at all.
    if (sodium_init() < 0) {
        std::fputs("cannot initialise libsodium\n", stderr);
        std::abort();
    }
}

} // namespace

std::string randomSecretHex(std::size_t bytes)
{
    initialiseOnce();
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), buffer.data(), buffer.size());
    hex.pop_back();
    return hex;
}

bool secretsMatch(std::string_view expected, std::string_view given)
{
    // The length of a secret we made is no secret.
    if (expected.empty() || given.size() != expected.size())
        return false;
    initialiseOnce();
    return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

} // namespace sonavell
