#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "common/error.h"
#include "services/local/http_service.h"

namespace sonavell::localservices {

// Hands one tick amount to the input processor and returns once it was taken;
// an error when no processor runs to take it.
using TickSink = std::function<ErrorOr<void>(std::int64_t amount)>;

// A signed base-10 whole number within 64 bits: an optional "+" or "-" and
// digits, nothing else.
std::optional<std::int64_t> parseTickAmount(std::string_view text);

// GET /sdk/tick/{amount} and GET /sdk/info.
void setupSDKRoutes(httplib::Server& server, TickSink tickSink, std::function<std::string()> sdkPort);

// Any web page may send ticks and ask where the service is; a plug-in's files
// are for the application's page and the plug-in's own pages.
SharedWith sdkServiceSharing(const httplib::Request& request);

} // namespace sonavell::localservices
