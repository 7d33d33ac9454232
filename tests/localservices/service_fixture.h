#pragma once
// Runs one local service on its own thread for a test, on a port range that
// starts at a free port.

#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "services/local/http_service.h"
#include "support/ports.h"

namespace sonavell::testing {

class RunningService {
public:
    explicit RunningService(std::function<void(httplib::Server&)> routes, int rangeLength = 50,
        std::chrono::milliseconds requestHeadLimit = httpserver::kStandardRequestHeadLimit)
    {
        int first = freeLoopbackPort();
        auto bound = localservices::LocalHttpService::bind({
            .firstPort = first,
            .lastPort = first + rangeLength,
            .setupRoutes = std::move(routes),
            .recordPort = [this](const std::string& port) { recordedPort = port; },
            .requestLog = &log,
            .requestHeadLimit = requestHeadLimit,
        });
        if (!bound) {
            ADD_FAILURE() << bound.error().message();
            return;
        }
        service = std::move(*bound);
        thread = std::thread([this] { (void)service->serve(); });
        service_wait_ready();
    }
    ~RunningService() { stop(); }

    // Stops the server and waits for its workers, so the request log is complete.
    std::string stopAndReadLog()
    {
        stop();
        return log.str();
    }

    httplib::Client client() const
    {
        httplib::Client client("127.0.0.1", service->port());
        client.set_read_timeout(20, 0);
        return client;
    }

    std::unique_ptr<localservices::LocalHttpService> service;
    std::string recordedPort;
    std::ostringstream log;

private:
    void stop()
    {
        if (service)
            service->stop();
        if (thread.joinable())
            thread.join();
    }

    void service_wait_ready()
    {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            httplib::Client probe("127.0.0.1", service->port());
            if (probe.Get("/__ready"))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "service never answered";
    }

    std::thread thread;
};

} // namespace sonavell::testing
