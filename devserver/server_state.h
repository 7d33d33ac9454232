#pragma once
// What the route set-ups share. Internal to the server.

#include "conversion_worker.h"
#include "data_store.h"
#include "named_status_server.h"
#include "object_storage.h"
#include "server.h"
#include "url_signer.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace sonavell::devserver {

struct DevServer::State {
    Settings settings;
    std::string baseUrl;
    std::uint16_t port = 0;
    std::unique_ptr<DataStore> store;
    std::optional<ObjectStorage> storage;
    std::optional<UrlSigner> signer;
    std::unique_ptr<ConversionWorker> worker;
    RequestObserver observeRequests;
    StorageBodyGate beforeStorageBody;
    NamedStatusServer http;
    std::thread listener;
    std::atomic<bool> listenerDone = false;
    bool stopped = false;
};

using ServerState = DevServer::State;

// The signed-in user of a request; on failure the 401 is already sent.
std::optional<User> authenticate(ServerState& state, const httplib::Request& request, httplib::Response& response);

// A track's catalogue item: its configuration plus the catalogue keys.
nlohmann::json catalogueItem(const ServerState& state, const StoredTrack& track);

void addAccountRoutes(ServerState& state);
void addProviderRoutes(ServerState& state);
void addCatalogueRoutes(ServerState& state);
void addPlaylistRoutes(ServerState& state);
void addConversionRoutes(ServerState& state);
void addLogRoutes(ServerState& state);
void addSiteRoutes(ServerState& state);

} // namespace sonavell::devserver
