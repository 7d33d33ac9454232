#pragma once
// Secrets of the accounts: salted slow password hashes, random bearer tokens
// (kept only as digests, so a copied database hands out no sessions), and
// random identifiers.

#include "common/error.h"

#include <string>
#include <string_view>

namespace sonavell::devserver {

constexpr std::size_t kMinPasswordChars = 8;
constexpr std::size_t kMaxPasswordChars = 20;

// The longest email address there can be (a path of 256 octets with its
// angle brackets).
constexpr std::size_t kMaxEmailChars = 254;

// What the page itself accepts (characters other than spaces and "@", an
// "@", then such characters with a full stop inside), no longer than
// kMaxEmailChars and with no control character. Checked in one pass, so any
// length of hostile input costs the same little stack.
bool isEmailAddress(std::string_view email);

// Must run once before any other call here (it initialises libsodium).
ErrorOr<void> initialiseCrypto();

ErrorOr<std::string> hashPassword(std::string_view password);
bool verifyPassword(std::string_view storedHash, std::string_view password);

// Counts code points, not bytes, so "ééééé..." is judged by what the user typed.
std::size_t passwordLength(std::string_view password);

// A fresh token for the client, and the digest under which it is stored.
std::string newAccessToken();
std::string tokenDigest(std::string_view token);

// A random identifier in the 8-4-4-4-12 hexadecimal form.
std::string newId();
// Random bytes as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);

} // namespace sonavell::devserver
