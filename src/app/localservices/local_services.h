#pragma once
// The App's three local HTTP services (cover images, sign-in callback, SDK
// ticks with the plug-in pages) and the plug-in bound methods.
//
// Thread contract: startHTTPService blocks its calling task while the server
// runs. Every other method from any thread. The destructor stops every server
// these started and waits for their tasks.

#include "app/task_guards.h"
#include "common/error.h"
#include "platform/shell/shell_context.h"
#include "services/local/pending_sign_in.h"
#include "services/local/plugins.h"
#include "services/playlist/client.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace sonavell::localservices {
class LocalHttpService;
enum class SharedWith;
}

namespace sonavell::app {

struct PortRange {
    int first = 0;
    int last = 0;
};

struct ServicePorts {
    PortRange image{45678, 47678};
    PortRange auth{47679, 47679};
    PortRange sdk{42000, 45000};
};

// Lets several copies of the application (parallel test runs) live side by
// side: SONAVELL_SERVICE_PORTS="image=A-B,auth=C,sdk=D-E" (any subset)
// replaces those ranges. Nullopt when the variable is unset; an error for a
// value that does not parse.
inline constexpr const char* kServicePortsVariable = "SONAVELL_SERVICE_PORTS";
ErrorOr<ServicePorts> parseServicePorts(std::string_view text, ServicePorts base = {});

// A provider's sign-in answer reaches the page as the provider's name followed
// by this ("googleCallback"), with the API server's answer as JSON text.
inline constexpr std::string_view kSignInEventSuffix = "Callback";

// The process exits with this status when a service cannot take a port.
inline constexpr int kNoPortExitStatus = 1;
// AuthService's answer, with the port, when another program holds the sign-in
// callback service's port; the page shows it on the provider buttons.
inline constexpr std::string_view kProviderSignInUnavailable =
    "Provider sign-in is unavailable because port {} is in use by another program. Sign in with your email and password.";

// What the local services need from the rest of the application; each is
// called from the services' request tasks.
struct LocalServicesHooks {
    // The data folder and its catalogue client; null while start-up has not
    // made them (or could not).
    std::function<std::shared_ptr<const std::string>()> dataFolder;
    std::function<std::shared_ptr<const playlist::Client>()> client;
    // Hands an SDK tick to the input processor (an error in the reduced state).
    std::function<ErrorOr<void>(std::int64_t amount)> sendTick;
};

class LocalServices {
public:
    // `shell` gets the log lines, the sign-in's window requests and events and
    // the plug-in pages to open; it and `guards` must outlive this.
    LocalServices(ShellContext& shell, const TaskGuards& guards, LocalServicesHooks hooks);
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // The port ranges (the defaults, or the environment's override).
    ServicePorts ports() const { return m_ports; }
    // Tests and embedders: replace the ranges before start-up.
    void setPorts(ServicePorts ports) { m_ports = ports; }

    // Start-up steps: each service on a guarded task (exit = yes, no emitter),
    // unless it already runs. They return at once.
    void startImageService();
    void startAuthCallbackService();
    void startSDKService();

    // Takes a free port of [first, last], records it, adds the request steps
    // and `setupRoutes`, and serves until the App goes away. No free port:
    // `noPort` is told and the service does not run; unset, the error line
    // goes to the shell's log and the process exits with status 1.
    // `crossOrigin` says which pages may read each answer (unset: any).
    void startHTTPService(int first, int last, std::string_view label,
        std::function<void(httplib::Server&)> setupRoutes, std::function<void(std::string)> recordPort,
        std::function<localservices::SharedWith(const httplib::Request&)> crossOrigin = {},
        std::function<void(const Error&)> noPort = {});

    // Bound methods. Each starts its service as start-up does if it does not
    // run yet, and answers the port text once the service has its port; a
    // service that runs already is not started again. The sign-in callback
    // service's one port may be held by another program: AuthService then
    // fails with kProviderSignInUnavailable and the port, and the rest of the
    // application goes on (provider sign-in is all that needs it).
    ErrorOr<std::string> ImageService();
    ErrorOr<std::string> AuthService();
    ErrorOr<std::string> SDKService();
    std::vector<localservices::Plugin> ListPlugins();
    ErrorOr<bool> OpenPlugin(std::string name);

    // The page asks the browser to open `address`; answers the address to
    // open. The API server's sign-in page of a provider starts a sign-in and
    // gains its state: the callback that brings the state back is accepted
    // (once, for a limited time).
    std::string addressToOpen(const std::string& address);

private:
    enum class Service { Image, Auth, SDK };
    static constexpr std::size_t kServiceCount = 3;
    struct ServiceSlot {
        bool started = false;
        std::string port;
        // Why the service could not start (its port is taken); empty otherwise.
        std::string unavailable;
    };

    void ensureStarted(Service service);
    ErrorOr<std::string> portOnceListening(Service service);
    void serve(Service service);
    void serveImages(std::function<void(std::string const&)> listening);
    void serveSignInCallbacks(std::function<void(std::string const&)> listening);
    void serveSDK(std::function<void(std::string const&)> listening);
    ServiceSlot& slot(Service service) { return m_slots[static_cast<std::size_t>(service)]; }
    ErrorOr<std::vector<std::uint8_t>> coverOf(const std::string& trackId) const;

    ShellContext& m_shell;
    const TaskGuards& m_guards;
    LocalServicesHooks m_hooks;
    ServicePorts m_ports;
    localservices::PendingSignIn m_pendingSignIn;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_serving = 0;
    std::array<ServiceSlot, kServiceCount> m_slots;
    std::vector<std::shared_ptr<localservices::LocalHttpService>> m_services;
    std::vector<std::jthread> m_tasks;
};

} // namespace sonavell::app
