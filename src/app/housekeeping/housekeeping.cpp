#include "app/housekeeping/housekeeping.h"

#include "common/web_address.h"
#include "utilities/config/config.h"

#include <dirent.h>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sonavell::app {

namespace {
// Enough of a refused address to recognise it in the log.
constexpr std::size_t kQuotedAddressChars = 200;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
}

Housekeeping::Housekeeping(ShellContext& shell, HousekeepingHooks hooks)
    : m_shell(shell)
    , m_hooks(std::move(hooks))
{
}

ErrorOr<std::filesystem::path> Housekeeping::dataFolder()
{
    auto folder = config::DataFolder();
    if (!folder)
        m_shell.logError(fmt::format("error getting home directory: {}", folder.error().message()));
    return folder;
}

ErrorOr<void> Housekeeping::ClearDataFolder()
{
    auto folder = TRY(dataFolder());
    std::error_code error;
    if (!std::filesystem::exists(folder, error) && !error)
        return {};

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        auto error = Error::format("open {}: {}", folder.string(), std::error_code(errno, std::generic_category()).message());
        m_shell.logError(fmt::format("error opening data directory: {}", error.message()));
        return fail(error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (auto* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) {
        auto error = Error::format("readdir {}: {}", folder.string(), std::error_code(errno, std::generic_category()).message());
        m_shell.logError(fmt::format("error reading data directory: {}", error.message()));
        return fail(error);
    }
    // An entry that cannot be removed stays; the others still go.
    for (auto const& name : names) {
        std::error_code removal;
        std::filesystem::remove_all(folder / name, removal);
        if (removal)
            m_shell.logError(fmt::format("error removing file {}: {}", name, removal.message()));
    }
    m_shell.logInfo("Data folder cleared successfully");
    return {};
}

bool Housekeeping::CheckFileExistsInDataDir(std::string fileName)
{
    auto folder = dataFolder();
    if (!folder)
        return false;
    // The page asks with "<trackId>.zevra"; anything that is not one plain
    // name would look outside the data folder.
    if (!config::isSinglePathSegment(fileName)) {
        m_shell.logError(fmt::format("error checking data file: invalid file name \"{}\"", fileName));
        return false;
    }
    std::error_code error;
    auto status = std::filesystem::symlink_status(*folder / fileName, error);
    return !error && std::filesystem::exists(status);
}

ErrorOr<void> Housekeeping::OpenZevraFolder()
{
    auto folder = TRY(dataFolder());
    return m_shell.openURL("file://" + folder.string());
}

void from_json(const nlohmann::json& text, DownloadsOnLogout& downloads)
{
    if (text == "removeDownloads")
        downloads = DownloadsOnLogout::Remove;
    else if (text == "keepDownloads")
        downloads = DownloadsOnLogout::Keep;
    else
        throw nlohmann::json::other_error::create(501,
            fmt::format("downloads on logout: expected \"removeDownloads\" or \"keepDownloads\", got {}", text.dump()), &text);
}

ErrorOr<void> Housekeeping::PerformLogout(std::optional<DownloadsOnLogout> downloads)
{
    // The player must stop reading a package before it is deleted, and
    // nothing of the last account plays on once it has gone.
    if (m_hooks.isPlaying && m_hooks.isPlaying() && m_hooks.stopPlayback)
        m_hooks.stopPlayback();
    if (downloads.value_or(DownloadsOnLogout::Remove) == DownloadsOnLogout::Remove) {
        if (auto cleared = ClearDataFolder(); !cleared)
            m_shell.logError(fmt::format("error clearing data folder during logout: {}", cleared.error().message()));
    }
    if (m_hooks.clearStore)
        m_hooks.clearStore();
    if (m_hooks.clearAuthToken)
        m_hooks.clearAuthToken();
    m_shell.logInfo("Logout completed successfully");
    return {};
}

ErrorOr<void> Housekeeping::OpenURL(std::string address)
{
    // The desktop's handler would open a local file or start any program
    // registered for a scheme; the page only ever needs web pages opened.
    if (!isWebPageAddress(address)) {
        auto message = fmt::format("error opening address: only http and https addresses are opened, not \"{}\"",
            address.substr(0, kQuotedAddressChars));
        m_shell.logError(message);
        return fail(message);
    }
    if (m_hooks.openingAddress)
        address = m_hooks.openingAddress(address);
    return m_shell.openURL(address);
}

} // namespace sonavell::app
