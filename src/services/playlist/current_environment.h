#pragma once
// The catalogue client as the application makes it at start-up: the current
// environment's API server and the connectivity probe of the internet module.

#include "services/playlist/client.h"

namespace sonavell::playlist {

// Thread contract: call from start-up; the client it makes is shared freely.
ErrorOr<Client> createClientForCurrentEnvironment(std::string playlistDir);

} // namespace sonavell::playlist
