#pragma once
// A file written beside its target under a hidden temporary name and moved
// onto the target only when complete, so an interrupted, failed or
// concurrent write never leaves a partial file under the target's name.
// The temporary name is ".<name>.<random>.part": it never ends in the
// target's own extension, so a listing of the folder does not mistake it
// for a finished file.
//
// Thread contract: one StagedFile belongs to one thread; several may stage
// the same target at once, and the last commit wins whole.

#include "common/error.h"

#include <filesystem>
#include <cstdint>
#include <span>
#include <string>

namespace sonavell {

class StagedFile {
public:
    enum class Permissions {
        // 0666 before the process's mask, as any new file.
        Shared,
        // 0600 exactly: the file holds a secret.
        OwnerOnly,
    };
    enum class Durability {
        // The bytes reach the disk before the rename, so a crash cannot
        // leave the target's name pointing at an empty file.
        Synced,
        // The rename alone: whole or absent while the system runs.
        Unsynced,
    };
    struct Options {
        Permissions permissions = Permissions::Shared;
        Durability durability = Durability::Synced;
    };

    // Creates the temporary file beside `target`.
    static ErrorOr<StagedFile> create(const std::filesystem::path& target, Options options);
    static ErrorOr<StagedFile> create(const std::filesystem::path& target) { return create(target, Options {}); }

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Deletes the temporary file unless it was committed.
    ~StagedFile();

    ErrorOr<void> write(std::span<const char> bytes);
    ErrorOr<void> write(std::span<const std::uint8_t> bytes)
    {
        return write(std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Ends the writing: the bytes to the disk (when Synced) and the file
    // closed. commit() does this itself; a caller that reports the two
    // steps apart calls it first.
    ErrorOr<void> finish();
    // Finishes when not yet done and renames the file onto the target.
    ErrorOr<void> commit();

    std::string temporaryPath() const { return m_temporary.string(); }

private:
    StagedFile(int fd, std::filesystem::path temporary, std::filesystem::path target, Options options);
    void discard();

    int m_fd = -1;
    std::filesystem::path m_temporary;
    std::filesystem::path m_target;
    Options m_options;
    bool m_finished = false;
    std::int64_t m_written = 0;
    std::int64_t m_writebackFrom = 0;
};

} // namespace sonavell
