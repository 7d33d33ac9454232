#include "services/local/image_routes.h"

#include "services/local/http_service.h"
#include "utilities/config/config.h"

namespace sonavell::localservices {

void setupImageRoutes(httplib::Server& server, CoverLookup coverLookup, LogSink& log)
{
    server.Get(R"(/track/([^/]+)/cover\.jpg)",
        [coverLookup = std::move(coverLookup), &log](const httplib::Request& request, httplib::Response& response) {
            const std::string trackId = request.matches[1];
            auto notFound = [&](const std::string& reason) {
                log.logError(reason);
                replyJSON(response, 404, {{"message", "Cover not found"}});
            };
            if (!config::isSinglePathSegment(trackId))
                return notFound("invalid track id: " + trackId);
            auto cover = coverLookup(trackId);
            if (!cover)
                return notFound(cover.error().message());
            response.set_content(reinterpret_cast<const char*>(cover->data()), cover->size(), "image/jpeg");
        });
}

} // namespace sonavell::localservices
