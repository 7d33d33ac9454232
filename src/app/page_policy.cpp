#include "app/page_policy.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace sonavell::app {

namespace {

// The image, sign-in callback and SDK services choose their ports at run
// time, so any port of the loopback names is allowed, and nothing else local.
constexpr std::string_view kLocalServices = "http://localhost:* http://127.0.0.1:*";

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

std::string originOf(std::string_view url)
{
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return {};
    auto authorityStart = schemeEnd + 3;
    auto authorityEnd = url.find_first_of("/?#", authorityStart);
    auto authority = url.substr(authorityStart, authorityEnd == std::string_view::npos ? url.npos : authorityEnd - authorityStart);
    // Credentials in an address never belong in a policy.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':')
        return {};
    // A policy source is separated by spaces and ends at ';' or ','.
    if (authority.find_first_of(" ;,'\"\t\r\n") != std::string_view::npos)
        return {};
    return lowered(url.substr(0, schemeEnd)) + "://" + lowered(authority);
}

std::string pageContentSecurityPolicy(std::string_view serverURL, std::string_view termsSiteURL)
{
    auto server = originOf(serverURL);
    auto terms = originOf(termsSiteURL);
    auto withServer = [&](std::string_view sources) {
        return server.empty() ? std::string(sources) : fmt::format("{} {}", server, sources);
    };
    return fmt::format("default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                       "img-src 'self' data: blob: {}; connect-src {}; frame-src {}; "
                       "base-uri 'none'; form-action 'none'; object-src 'none'",
        withServer(kLocalServices), withServer(kLocalServices), terms.empty() ? "'none'" : terms);
}

} // namespace sonavell::app
