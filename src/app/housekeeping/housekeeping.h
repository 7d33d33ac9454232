#pragma once
// Looking after the data folder (~/.sonavell/data) and ending the sign-in:
// emptying the folder, asking whether a file is in it, showing it in the file
// browser, logging out and opening an address in the browser.
//
// Thread contract: every method from any thread (bound-call workers).

#include "common/error.h"
#include "platform/shell/shell_context.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace sonavell::app {

// What logging out does with the downloaded tracks and converted songs in
// the data folder. The page sends "removeDownloads" or "keepDownloads".
enum class DownloadsOnLogout { Remove, Keep };
// Any other text is a bad argument (the bound call fails before logging out).
void from_json(const nlohmann::json& text, DownloadsOnLogout& downloads);

struct HousekeepingHooks {
    // Stops playback exactly as the Stop bound method does.
    std::function<void()> stopPlayback;
    // Whether a track plays right now.
    std::function<bool()> isPlaying;
    // Empties the store (and the access token with it).
    std::function<void()> clearStore;
    // Empties the App's access token.
    std::function<void()> clearAuthToken;
    // Told of every address just before the browser is asked to open it;
    // answers the address to open (a provider's sign-in gains its state).
    std::function<std::string(const std::string& address)> openingAddress;
};

class Housekeeping {
public:
    Housekeeping(ShellContext& shell, HousekeepingHooks hooks);

    ErrorOr<void> ClearDataFolder();
    bool CheckFileExistsInDataDir(std::string fileName);
    // Fails when there is no data folder or the desktop could not open it.
    ErrorOr<void> OpenZevraFolder();
    // Stops playback, forgets the account (store and token) and, unless told
    // to keep them, empties the data folder. Callers that send nothing get
    // the folder emptied, as before the choice existed.
    ErrorOr<void> PerformLogout(std::optional<DownloadsOnLogout> downloads = std::nullopt);
    // http and https addresses only; anything else (file://…) is refused
    // with an error and never reaches the desktop's handler.
    ErrorOr<void> OpenURL(std::string address);

private:
    ErrorOr<std::filesystem::path> dataFolder();

    ShellContext& m_shell;
    HousekeepingHooks m_hooks;
};

} // namespace sonavell::app
