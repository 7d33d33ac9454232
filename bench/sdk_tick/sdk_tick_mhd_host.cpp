// The SDK tick route served by an event-driven server library (libmicrohttpd,
// epoll, a pool of two threads), doing the same work per request as the
// app's service: the Host check, the amount parsed, handed to the input
// processor and answered with the same JSON and CORS headers, and a request
// log line formatted. Only for comparing server designs in the same run;
// the app does not use it.
//
//   bench_sdk_tick_mhd_host PORT
// prints "ready PORT"; on end of standard input it stops and prints
// "accepted N accounted M" (exit status 0 when they are equal).

#include "services/local/request_log.h"
#include "services/local/sdk_routes.h"
#include "utilities/dynamictracker/dynamic_tracker.h"
#include "utilities/inputsources/input_processor.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

using namespace sonavell;

namespace {

constexpr unsigned kThreads = 2;

struct Host {
    int port = 0;
    inputsources::InputProcessor* processor = nullptr;
    std::atomic<std::int64_t> accepted { 0 };
    std::ofstream log { "/dev/null" };
    std::mutex logMutex;
};

MHD_Result reply(MHD_Connection* connection, unsigned status, const std::string& body)
{
    auto* response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", "application/json");
    MHD_add_response_header(response, "Access-Control-Allow-Origin", "*");
    MHD_add_response_header(response, "Vary", "Origin");
    auto result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result answer(void* context, MHD_Connection* connection, const char* url, const char* method, const char*,
    const char*, size_t*, void**)
{
    auto& host = *static_cast<Host*>(context);
    auto startedWall = std::chrono::system_clock::now();
    auto started = std::chrono::steady_clock::now();
    const char* hostHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
    if (!hostHeader || (std::string_view(hostHeader) != fmt::format("127.0.0.1:{}", host.port)
                           && std::string_view(hostHeader) != fmt::format("localhost:{}", host.port)))
        return reply(connection, 403, "{\"message\":\"Forbidden\"}\n");

    httplib::Request request;
    httplib::Response response;
    request.method = method;
    request.path = url;
    request.target = url;
    request.set_header("Host", hostHeader);
    if (const char* agent = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "User-Agent"))
        request.set_header("User-Agent", agent);

    std::string_view path(url);
    constexpr std::string_view kTick = "/sdk/tick/";
    if (std::string_view(method) == "GET" && path == "/sdk/info")
        return reply(connection, 200, fmt::format("{{\"host\":\"localhost\",\"port\":\"{}\"}}\n", host.port));
    if (std::string_view(method) != "GET" || !path.starts_with(kTick))
        return reply(connection, 404, "{\"message\":\"Not Found\"}\n");
    auto amount = localservices::parseTickAmount(path.substr(kTick.size()));
    if (!amount)
        return reply(connection, 400, "{\"message\":\"Invalid amount parameter\"}\n");
    host.processor->Add(inputsources::ActivitySource::Sdk, *amount);
    host.accepted.fetch_add(1);
    response.status = 200;
    response.body = fmt::format("{{\"message\":\"Received tick amount: {}\",\"status\":\"success\"}}\n", *amount);
    auto result = reply(connection, 200, response.body);

    auto line = localservices::formatRequestLogLine(request, response, startedWall, std::chrono::steady_clock::now() - started);
    std::lock_guard lock(host.logMutex);
    host.log << line << '\n';
    host.log.flush();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sdk_tick_mhd_host PORT\n");
        return 2;
    }
    Host host;
    host.port = std::stoi(argv[1]);
    dynamictracker::DynamicTracker tracker;
    inputsources::InputProcessor processor;
    processor.SetSDKInputEnabled(true);
    processor.Start(tracker.Accumulator());
    host.processor = &processor;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(host.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO, static_cast<std::uint16_t>(host.port),
        nullptr, nullptr, &answer, &host, MHD_OPTION_THREAD_POOL_SIZE, kThreads, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_CONNECTION_LIMIT, 1024u, MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "cannot start the server on port %d\n", host.port);
        return 1;
    }
    fmt::print("ready {}\n", host.port);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) { }
    MHD_stop_daemon(daemon);
    fmt::print("accepted {} accounted {}\n", host.accepted.load(), tracker.Accumulator().peek());
    return host.accepted.load() == tracker.Accumulator().peek() ? 0 : 1;
}
