#include "services/local/http_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>

#include "services/local/port_finder.h"
#include "services/local/request_log.h"
#include "utilities/paniclog/task_guard.h"

namespace sonavell::localservices {

namespace {

constexpr std::size_t kRecoveredStackBytes = 4096;
// Requests served on one connection before it is closed; the library's own
// default (5) makes busy clients reconnect all the time.
constexpr std::size_t kRequestsPerConnection = 1000;
constexpr auto kAllowedMethods = "GET,PUT,POST,DELETE";
constexpr auto kAllowedHeaders = "Origin,Content-Type,Accept";

// Each request is handled start to finish on one worker thread, so the start
// time stamped before routing is still this request's when the logger runs.
thread_local std::chrono::steady_clock::time_point t_requestStarted;
thread_local std::chrono::system_clock::time_point t_requestStartedWall;

// The stacks of all listed tasks, cut to what a log line should carry. The
// handler's worker thread is listed for the moment, so its stack is among
// them.
std::string recoveredStacks()
{
    paniclog::ScopedTaskListing listing("local service request");
    std::string text = paniclog::CaptureAllTaskStacks();
    if (text.size() > kRecoveredStackBytes)
        text.resize(kRecoveredStackBytes);
    return text;
}

std::string describe(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text;
    } catch (...) {
    }
    return "unknown failure";
}

// Only names of this service on this machine: a page elsewhere that points
// its own host name at 127.0.0.1 (DNS rebinding) sends its own name here,
// and must not reach the routes as if it were this origin.
bool namesThisService(std::string host, int port)
{
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto const* name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (host == fmt::format("{}:{}", name, port))
            return true;
    }
    return false;
}

// "http://" + one of this service's names: a page the service served.
bool isThisServicesOrigin(std::string_view origin, int port)
{
    constexpr std::string_view kScheme = "http://";
    return origin.starts_with(kScheme) && namesThisService(std::string(origin.substr(kScheme.size())), port);
}

// The Access-Control-Allow-Origin answer for the request; empty for none.
std::string allowedOrigin(const httplib::Request& request, SharedWith shared, int port)
{
    if (shared == SharedWith::AnyOrigin)
        return "*";
    auto origin = request.get_header_value("Origin");
    if (origin == kPageOrigin || (shared == SharedWith::PageAndService && isThisServicesOrigin(origin, port)))
        return origin;
    return {};
}

} // namespace

void replyJSON(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    response.set_content(body.dump() + "\n", "application/json");
}

ErrorOr<std::unique_ptr<LocalHttpService>> LocalHttpService::bind(ServiceOptions options)
{
    int port = TRY(findOpenPort(options.firstPort, options.lastPort));
    if (options.recordPort)
        options.recordPort(std::to_string(port));

    std::unique_ptr<LocalHttpService> service(new LocalHttpService());
    service->m_server = std::make_unique<ConnectionServer>(options.requestHeadLimit);
    service->m_server->set_keep_alive_max_count(kRequestsPerConnection);
    service->m_port = port;
    service->installRequestSteps(options.requestLog ? *options.requestLog : std::cout, std::move(options.crossOrigin));
    if (options.setupRoutes)
        options.setupRoutes(*service->m_server);

    if (!service->m_server->bindWithDeepBacklog(kLoopbackHost, port))
        return failf("listen tcp {}:{}: bind: address already in use", kLoopbackHost, port);
    return service;
}

LocalHttpService::~LocalHttpService()
{
    if (m_server)
        m_server->stop();
}

void LocalHttpService::installRequestSteps(std::ostream& log, CrossOriginRule crossOrigin)
{
    auto& server = *m_server;
    // A large reply goes out in several sends; with Nagle's algorithm a
    // later one waits for the client's delayed ACK (about 40 ms on loopback).
    server.set_tcp_nodelay(true);

    // Request logging.
    server.set_logger([this, &log](const httplib::Request& request, const httplib::Response& response) {
        auto latency = std::chrono::steady_clock::now() - t_requestStarted;
        auto line = formatRequestLogLine(request, response, t_requestStartedWall,
            std::chrono::duration_cast<std::chrono::nanoseconds>(latency));
        std::lock_guard lock(m_logMutex);
        log << line << '\n';
        log.flush();
    });

    // Failure recovery: the failure and the stacks go to the service's log,
    // the request gets a 500, the server goes on.
    server.set_exception_handler([this, &log](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        auto line = formatRecoveryLogLine(describe(failure), recoveredStacks(), std::chrono::system_clock::now());
        {
            std::lock_guard lock(m_logMutex);
            log << line << '\n';
            log.flush();
        }
        replyJSON(response, 500, {{"message", "Internal Server Error"}});
    });

    // The standard bodies of replies that have none of their own.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (response.status == 404)
            replyJSON(response, 404, {{"message", "Not Found"}});
        else if (response.status >= 500)
            replyJSON(response, response.status, {{"message", "Internal Server Error"}});
        return httplib::Server::HandlerResponse::Handled;
    }));

    // Timing, the Host check and cross-origin sharing; pre-flight requests end here.
    server.set_pre_routing_handler([port = m_port, crossOrigin = std::move(crossOrigin)](
                                       const httplib::Request& request, httplib::Response& response) {
        t_requestStarted = std::chrono::steady_clock::now();
        t_requestStartedWall = std::chrono::system_clock::now();
        if (!namesThisService(request.get_header_value("Host"), port)) {
            replyJSON(response, 403, {{"message", "Forbidden"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // A foreign page gets no allowance at all: the browser then keeps
        // the answer (a cover, a plug-in's file) from it.
        auto allowed = allowedOrigin(request, crossOrigin ? crossOrigin(request) : SharedWith::AnyOrigin, port);
        if (!allowed.empty())
            response.set_header("Access-Control-Allow-Origin", allowed);
        response.set_header("Vary", "Origin");
        if (request.method == "OPTIONS") {
            response.set_header("Access-Control-Allow-Methods", kAllowedMethods);
            response.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
            response.status = 204;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

ErrorOr<void> LocalHttpService::serve()
{
    bool cleanExit = m_server->listen_after_bind();
    if (!cleanExit && !m_stopRequested)
        return failf("serving on {}:{} stopped unexpectedly", kLoopbackHost, m_port);
    return {};
}

void LocalHttpService::stop()
{
    m_stopRequested = true;
    m_server->stop();
}

} // namespace sonavell::localservices
