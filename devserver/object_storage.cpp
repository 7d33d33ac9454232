#include "object_storage.h"

#include "credentials.h"

#include "common/staged_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace sonavell::devserver {

namespace {
constexpr std::string_view kFolders[] = { "packages", "covers", "conversions", "uploads" };
}

bool isSafeId(std::string_view id)
{
    if (id.empty() || id.size() > kMaxIdChars || id.front() == '.')
        return false;
    for (char c : id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool isValidObjectKey(std::string_view key)
{
    auto slash = key.find('/');
    if (slash == std::string_view::npos)
        return false;
    std::string_view folder = key.substr(0, slash);
    bool knownFolder = false;
    for (auto candidate : kFolders)
        knownFolder |= candidate == folder;
    return knownFolder && isSafeId(key.substr(slash + 1));
}

std::string packageKey(std::string_view trackId) { return fmt::format("packages/{}.zevra", trackId); }
std::string trackCoverKey(std::string_view trackId) { return fmt::format("covers/{}.jpg", trackId); }
std::string conversionPackageKey(std::string_view id) { return fmt::format("conversions/{}.zevra", id); }
std::string conversionCoverKey(std::string_view id) { return fmt::format("conversions/{}.jpg", id); }
std::string conversionAudioKey(std::string_view id) { return fmt::format("uploads/{}.audio", id); }
std::string conversionImageKey(std::string_view id) { return fmt::format("uploads/{}.image", id); }

ErrorOr<ObjectStorage> ObjectStorage::open(std::filesystem::path root)
{
    std::error_code error;
    for (auto folder : kFolders) {
        std::filesystem::create_directories(root / folder, error);
        if (error)
            return failf("cannot create storage folder {}: {}", (root / folder).string(), error.message());
    }
    return ObjectStorage(std::move(root));
}

std::filesystem::path ObjectStorage::pathOf(std::string_view key) const { return m_root / std::string(key); }

bool ObjectStorage::exists(std::string_view key) const
{
    std::error_code error;
    return std::filesystem::is_regular_file(pathOf(key), error);
}

ErrorOr<StagedFile> ObjectStorage::stage(std::string_view key) const
{
    // A development server's objects can be uploaded again after a crash.
    return StagedFile::create(pathOf(key), { .durability = StagedFile::Durability::Unsynced });
}

ErrorOr<void> ObjectStorage::write(std::string_view key, std::string_view bytes) const
{
    auto target = pathOf(key);
    auto file = stage(key);
    ErrorOr<void> stored = file ? file->write(bytes) : ErrorOr<void>(fail(file.error()));
    if (stored)
        stored = file->commit();
    if (!stored)
        return failf("cannot store {}: {}", target.string(), stored.error().message());
    return {};
}

ErrorOr<std::vector<std::uint8_t>> ObjectStorage::read(std::string_view key) const
{
    // Sized once: an uploaded song may be hundreds of megabytes, and growing
    // a buffer to fit would hold up to twice that at a time.
    std::ifstream in(pathOf(key), std::ios::binary | std::ios::ate);
    if (!in)
        return failf("cannot open {}", pathOf(key).string());
    auto size = static_cast<std::streamsize>(in.tellg());
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamsize>(size, 0)));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return failf("cannot read {}", pathOf(key).string());
    return bytes;
}

} // namespace sonavell::devserver
