#pragma once
// Pre-signed storage addresses: an HMAC-SHA-256 over the object key and the
// expiry time, so the storage route can serve without a token yet refuse any
// address it did not hand out, or hand out too long ago.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonavell::devserver {

enum class SignatureCheck { Valid, Expired, Invalid };

// Thread contract: immutable after construction; any thread may call it.
class UrlSigner {
public:
    // `key` is any secret text; it is hashed into the HMAC key.
    explicit UrlSigner(std::string_view key);

    std::string signature(std::string_view objectKey, std::int64_t expiresAtUnix) const;
    SignatureCheck check(std::string_view objectKey, std::string_view expiresText, std::string_view signatureHex,
        std::int64_t nowUnix) const;

    // "<base>/storage/<key>?expires=<unix>&signature=<hex>"
    std::string presign(std::string_view baseUrl, std::string_view objectKey, std::chrono::seconds lifetime) const;

private:
    std::string m_key;
};

std::int64_t unixNow();

} // namespace sonavell::devserver
