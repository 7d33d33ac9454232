#pragma once
// Secrets the program makes for itself (the bridge's key, a sign-in's state)
// and the one way to compare them.
//
// Thread contract: both functions from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace sonavell {

// `bytes` bytes from the system's cryptographic random source, as lower-case
// hex text (twice as many characters).
std::string randomSecretHex(std::size_t bytes);

// Whether `given` equals `expected`, in a time that does not depend on where
// they differ. An empty `expected` matches nothing: an unset secret must not
// accept an empty answer.
bool secretsMatch(std::string_view expected, std::string_view given);

} // namespace sonavell
