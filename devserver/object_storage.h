#pragma once
// The server's file store: packages, covers and conversion inputs below one
// folder, addressed by keys such as "packages/<track id>.zevra". Keys are
// checked against a fixed shape, so no request can name a file elsewhere.

#include "common/error.h"
#include "common/staged_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonavell::devserver {

constexpr std::size_t kMaxIdChars = 128;

// Track and conversion ids become file names: letters, digits, ".", "_", "-",
// not starting with ".".
bool isSafeId(std::string_view id);
bool isValidObjectKey(std::string_view key);

std::string packageKey(std::string_view trackId);
std::string trackCoverKey(std::string_view trackId);
std::string conversionPackageKey(std::string_view conversionId);
std::string conversionCoverKey(std::string_view conversionId);
std::string conversionAudioKey(std::string_view conversionId);
std::string conversionImageKey(std::string_view conversionId);

// Thread contract: any thread; a write replaces the file in one rename, so a
// reader sees the old or the new bytes, never half.
class ObjectStorage {
public:
    static ErrorOr<ObjectStorage> open(std::filesystem::path root);

    std::filesystem::path pathOf(std::string_view key) const;
    bool exists(std::string_view key) const;
    ErrorOr<void> write(std::string_view key, std::string_view bytes) const;
    // A file for the object's bytes as they arrive; the object exists once
    // the file is committed, and not at all if it is dropped.
    ErrorOr<StagedFile> stage(std::string_view key) const;
    ErrorOr<std::vector<std::uint8_t>> read(std::string_view key) const;

private:
    explicit ObjectStorage(std::filesystem::path root) : m_root(std::move(root)) {}
    std::filesystem::path m_root;
};

} // namespace sonavell::devserver
