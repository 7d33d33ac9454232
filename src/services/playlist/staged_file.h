#pragma once
// A file written beside its target under a hidden temporary name and moved
// onto the target only when complete, so an interrupted, failed or
// concurrent transfer never leaves a partial file under the target's name.
// The temporary name never ends in ".zevra", so a listing of the data
// folder does not see it.
//
// Thread contract: one StagedFile belongs to one thread; several may stage
// the same target at once, and the last commit wins whole.

#include "common/error.h"

#include <span>
#include <sys/types.h>
#include <string>

namespace sonavell::playlist {

class StagedFile {
public:
    // Creates the temporary file (mode 0666 before the process's mask).
    static ErrorOr<StagedFile> create(const std::string& target);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Deletes the temporary file unless it was committed.
    ~StagedFile();

    ErrorOr<void> write(std::span<const char> bytes);
    // Flushes the bytes to the disk and renames the file onto the target.
    ErrorOr<void> commit();

    const std::string& temporaryPath() const { return m_temporary; }

private:
    StagedFile(int fd, std::string temporary, std::string target);
    void discard();

    int m_fd = -1;
    std::string m_temporary;
    std::string m_target;
    off_t m_written = 0;
    off_t m_writebackFrom = 0;
};

} // namespace sonavell::playlist
