#include "common/private_folder.h"

#include "common/os/file.h"

#include <cerrno>
#include <cstring>

namespace sonavell {

namespace fs = std::filesystem;

namespace {

constexpr auto kWiderThanOwner = fs::perms::group_all | fs::perms::others_all;

ErrorOr<void> narrowToOwner(const fs::path& folder)
{
    std::error_code error;
    auto permissions = fs::status(folder, error).permissions();
    if (!error && (permissions & kWiderThanOwner) != fs::perms::none)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error)
        return fail(error.message());
    return {};
}

} // namespace

ErrorOr<void> makePrivateFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return narrowToOwner(folder);
    auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !fs::exists(parent, error))
        TRY(makePrivateFolder(parent));
    if (os::makeFolder(folder, kPrivateFolderMode) != 0) {
        int made = errno;
        if (made != EEXIST || !fs::is_directory(folder, error))
            return fail(std::strerror(made == EEXIST ? ENOTDIR : made));
    }
    // The process's mask may have taken more than group and others' bits.
    return narrowToOwner(folder);
}

} // namespace sonavell
