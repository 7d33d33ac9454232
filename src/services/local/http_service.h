#pragma once
// The common set-up of the application's local HTTP services (cover images,
// sign-in callback, SDK ticks and plug-in pages): a free port from the
// service's range on the loopback interface, request logging, recovery from a
// failing handler, cross-origin sharing, then the service's own routes.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/error.h"
#include "services/local/connection_server.h"

namespace sonavell::localservices {

// The application's page, as its requests name their origin.
inline constexpr std::string_view kPageOrigin = "app://localhost";

// Which pages may read an answer across origins.
enum class SharedWith {
    // Any page ("*"): activity ticks may come from any web page.
    AnyOrigin,
    // The application's page only: covers of the user's library.
    Page,
    // The application's page and pages served by this service itself (a
    // plug-in's page reading its own files).
    PageAndService,
};
using CrossOriginRule = std::function<SharedWith(const httplib::Request&)>;

struct ServiceOptions {
    int firstPort = 0;
    int lastPort = 0;
    // Adds the service's routes to the new server.
    std::function<void(httplib::Server&)> setupRoutes;
    // Told the chosen port's decimal text once it is known.
    std::function<void(const std::string&)> recordPort;
    // Where the one-line JSON request log goes (standard output by default).
    std::ostream* requestLog = nullptr;
    // Per request; unset shares every answer with any origin.
    CrossOriginRule crossOrigin;
    // A client trickling a request's head is dropped after this.
    std::chrono::milliseconds requestHeadLimit = httpserver::kStandardRequestHeadLimit;
};

// JSON replies of the local services: compact, members in ascending key
// order, one line end.
void replyJSON(httplib::Response& response, int status, const nlohmann::json& body);

class LocalHttpService {
public:
    // Finds the port, records it, builds the server and binds it.
    // Errors: "no open ports found between A and B", or the bind failure.
    static ErrorOr<std::unique_ptr<LocalHttpService>> bind(ServiceOptions options);
    ~LocalHttpService();

    int port() const { return m_port; }

    // Serves until stop(); any thread, once. An error means serving ended
    // abnormally (the listener failed).
    ErrorOr<void> serve();
    // Any thread; makes serve() return.
    void stop();

private:
    LocalHttpService() = default;
    void installRequestSteps(std::ostream& log, CrossOriginRule crossOrigin);

    std::unique_ptr<ConnectionServer> m_server;
    int m_port = 0;
    std::mutex m_logMutex;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace sonavell::localservices
