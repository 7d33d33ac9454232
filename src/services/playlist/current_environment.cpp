#include "services/playlist/current_environment.h"

#include "utilities/config/config.h"
#include "utilities/internet/internet.h"

namespace sonavell::playlist {

ErrorOr<Client> createClientForCurrentEnvironment(std::string playlistDir)
{
    return Client::create({
        .playlistDir = std::move(playlistDir),
        .serverURL = config::Get().ServerURL,
        .checkInternetConnection = [] { return internet::CheckInternetConnection(); },
    });
}

} // namespace sonavell::playlist
