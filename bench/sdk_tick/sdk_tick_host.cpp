// The SDK service as the app runs it (request log, recovery, CORS, the tick
// route handing each amount to the input processor, which adds it to the
// tracker's accumulator), with SDK input on.
//
//   bench_sdk_tick_host PORT
// prints "ready PORT" once it listens; on end of standard input it stops and
// prints "accepted N accounted M": N tick requests answered 200, M the
// tracker's accumulated count. Every tick is amount 1, so M must equal N.

#include "services/local/http_service.h"
#include "services/local/sdk_routes.h"
#include "utilities/dynamictracker/dynamic_tracker.h"
#include "utilities/inputsources/input_processor.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>

using namespace sonavell;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sdk_tick_host PORT\n");
        return 2;
    }
    const int port = std::stoi(argv[1]);

    dynamictracker::DynamicTracker tracker;
    inputsources::InputProcessor processor;
    processor.SetSDKInputEnabled(true);
    processor.Start(tracker.Accumulator());

    std::atomic<std::int64_t> accepted{0};
    // The app writes its request log to standard output; here it goes to
    // /dev/null, still formatted line by line.
    std::ofstream requestLog("/dev/null");
    auto service = localservices::LocalHttpService::bind({
        .firstPort = port,
        .lastPort = port,
        .setupRoutes = [&](httplib::Server& server) {
            localservices::setupSDKRoutes(server,
                [&](std::int64_t amount) -> ErrorOr<void> {
                    if (!processor.Add(inputsources::ActivitySource::Sdk, amount))
                        return fail("the input processor stopped");
                    accepted.fetch_add(1);
                    return {};
                },
                [port] { return std::to_string(port); });
        },
        .requestLog = &requestLog,
    });
    if (!service) {
        std::fprintf(stderr, "%s\n", service.error().message().c_str());
        return 1;
    }
    std::thread serving([&] { (void)(*service)->serve(); });
    fmt::print("ready {}\n", port);
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) { }
    (*service)->stop();
    serving.join();
    fmt::print("accepted {} accounted {}\n", accepted.load(), tracker.Accumulator().peek());
    return accepted.load() == tracker.Accumulator().peek() ? 0 : 1;
}
