#pragma once
// The development API server: every path the program and its page use, on
// one HTTP listener, with its data in a SQLite database and a file store.
// Start it in-process (tests bind port 0 and read back the port) or through
// the sonavell-devserver executable.

#include "common/error.h"
#include "conversion_worker.h"
#include "settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace sonavell::devserver {

// Told of every answered request (pre-flight ones included), on the
// request's thread, after the answer is written.
using RequestObserver = std::function<void(std::string_view method, std::string_view path, int status)>;

// Called with a stored object's key (object_storage.h) on the request's
// thread once its answer has begun and before its first byte is sent; it may
// block, holding that download as a slow network would.
using StorageBodyGate = std::function<void(std::string_view key)>;

struct ServerOptions {
    Settings settings;
    // Empty: the engine built into this binary (or the "not available" one).
    ConversionEngine conversionEngine;
    // Lets tests see which requests a client sent; empty: none.
    RequestObserver observeRequests;
    // Lets tests hold a download in flight; empty: none. Only code that
    // starts the server in its own process can set it (no setting or
    // command line reaches it).
    StorageBodyGate beforeStorageBody;
    // Ends a start that is still seeding the demo content (the program's
    // SIGINT and SIGTERM): start() then fails.
    std::stop_token stop;
};

class DevServer {
public:
    // Opens the data folder, binds the listener and starts serving on a
    // thread of its own; returns once connections are accepted.
    static ErrorOr<std::unique_ptr<DevServer>> start(ServerOptions options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    std::uint16_t port() const;
    // The base of the links the server hands out (covers, pre-signed addresses).
    const std::string& baseUrl() const;
    const Settings& settings() const;

    // Lists a package in the catalogue as a demo track would be (no owner,
    // approved), for tests that need tracks without going through an upload.
    // Thread contract: any thread.
    ErrorOr<void> addTrack(std::span<const std::uint8_t> package);

    // Thread contract: any thread but a request handler's; idempotent.
    void stop();

    struct State;

private:
    explicit DevServer(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace sonavell::devserver
