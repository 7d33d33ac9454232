#pragma once
// The parts of an absolute address, as libcurl's URL parser reads them (the
// same reading a browser gives "http://localhost:@evil.example/": user
// "localhost", host "evil.example"). Whoever includes this links libcurl.

#include "common/error.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace sonavell {

struct WebAddress {
    std::string scheme; // lower case
    std::string host;   // lower case; IPv6 in brackets
    bool hasUserInfo = false;
};

inline ErrorOr<WebAddress> parseWebAddress(std::string_view text)
{
    struct HandleFree {
        void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    };
    std::unique_ptr<CURLU, HandleFree> handle(curl_url());
    if (!handle)
        return fail("out of memory");
    // NUL would end the text early for the parser: the address read would not
    // be the address given.
    if (text.find('\0') != std::string_view::npos)
        return fail("the address holds a NUL");
    std::string owned(text);
    if (auto code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE); code != CURLUE_OK)
        return failf("not an absolute address: {}", curl_url_strerror(code));

    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value)
            return std::nullopt;
        std::string copy(value);
        curl_free(value);
        return copy;
    };
    auto lower = [](std::string text) {
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    WebAddress address;
    address.scheme = lower(part(CURLUPART_SCHEME).value_or(""));
    address.host = lower(part(CURLUPART_HOST).value_or(""));
    address.hasUserInfo = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
    return address;
}

// http and https only: the addresses a browser should be handed.
inline bool isWebPageAddress(std::string_view text)
{
    auto address = parseWebAddress(text);
    return address && (address->scheme == "http" || address->scheme == "https") && !address->host.empty();
}

} // namespace sonavell
