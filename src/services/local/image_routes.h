#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

#include "common/error.h"
#include "common/log_sink.h"
#include "services/local/http_service.h"

namespace sonavell::localservices {

// The cover bytes of a downloaded track; an error when there is none, or when
// the data folder does not exist yet.
using CoverLookup = std::function<ErrorOr<std::vector<std::uint8_t>>(const std::string& trackId)>;

// GET /track/{id}/cover.jpg: the cover as image/jpeg, else 404 "Cover not found".
// Each refusal writes its reason to `log`, which must outlive the server.
void setupImageRoutes(httplib::Server& server, CoverLookup coverLookup, LogSink& log);

// Covers tell which tracks the user has: only the application's page reads them.
inline SharedWith imageServiceSharing(const httplib::Request&) { return SharedWith::Page; }

} // namespace sonavell::localservices
