#include "services/local/sdk_routes.h"

#include <charconv>
#include <fmt/format.h>

#include "services/local/http_service.h"

namespace sonavell::localservices {

std::optional<std::int64_t> parseTickAmount(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Parse the magnitude as unsigned so that the most negative value fits.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

void setupSDKRoutes(httplib::Server& server, TickSink tickSink, std::function<std::string()> sdkPort)
{
    server.Get(R"(/sdk/tick/([^/]*))",
        [tickSink = std::move(tickSink)](const httplib::Request& request, httplib::Response& response) {
            auto amount = parseTickAmount(request.matches[1].str());
            if (!amount)
                return replyJSON(response, 400, {{"message", "Invalid amount parameter"}});
            if (auto handed = tickSink(*amount); !handed)
                return replyJSON(response, 503, {{"message", handed.error().message()}});
            replyJSON(response, 200,
                {{"message", fmt::format("Received tick amount: {}", *amount)}, {"status", "success"}});
        });

    server.Get("/sdk/info", [sdkPort = std::move(sdkPort)](const httplib::Request&, httplib::Response& response) {
        replyJSON(response, 200, {{"host", "localhost"}, {"port", sdkPort()}});
    });
}

SharedWith sdkServiceSharing(const httplib::Request& request)
{
    return request.path.starts_with("/plugin/") ? SharedWith::PageAndService : SharedWith::AnyOrigin;
}

} // namespace sonavell::localservices
