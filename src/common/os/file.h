#pragma once
// The file calls whose form differs between POSIX and Windows, over plain
// integer descriptors on both (on Windows, C runtime descriptors wrapping a
// handle). Each call fails as its POSIX namesake does: -1 with errno set
// (on Windows, mapped from the system's error), so callers report failures
// with std::strerror the same way everywhere.
//
// Paths are std::filesystem::path: on Windows they reach the system as wide
// text, so names outside the current code page open too.
//
// Thread contract: any thread; a descriptor is used by one thread at a time,
// except readAt, which several threads may call on one descriptor at once.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace sonavell::os {

enum class Link {
    // A symbolic link (on Windows, any reparse point) as the last part of the
    // path is followed.
    Follow,
    // The open fails instead (ELOOP).
    Refuse,
};

// Opened for reading only, and never inherited by a child process.
int openForReading(const std::filesystem::path& path, Link link = Link::Follow);

enum class Creation {
    // Fails with EEXIST when the file exists.
    New,
    // An existing file is emptied.
    Truncate,
};

// Opened for writing only, never inherited; `mode` is the POSIX permission
// before the process's mask (Windows files take their folder's permissions).
int openForWriting(const std::filesystem::path& path, Creation creation, unsigned mode);

// Sets the permission exactly, whatever the process's mask (no-op on Windows,
// where a file in the user's profile is already the user's own).
int setMode(int fd, unsigned mode);

// Reads from `offset` without moving the descriptor's position; 0 at the end.
ssize_t readAt(int fd, void* out, std::size_t bytes, std::int64_t offset);
ssize_t read(int fd, void* out, std::size_t bytes);
ssize_t write(int fd, const void* bytes, std::size_t count);
int close(int fd);

struct FileStatus {
    bool regular = false;
    // Tells this file apart from others on its volume.
    std::uint64_t identity = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
};
int status(int fd, FileStatus& out);

// Starts writing back [from, from + count) without waiting (a hint: no-op
// where the system has no such call).
void startWriteback(int fd, std::int64_t from, std::int64_t count);
// The file's bytes reach the disk.
int syncData(int fd);

// Moves `from` onto `to`, replacing it whole: readers see the old file or the
// new one, never a mix.
int replace(const std::filesystem::path& from, const std::filesystem::path& to);
int remove(const std::filesystem::path& path);
// One folder; EEXIST when something is there already.
int makeFolder(const std::filesystem::path& path, unsigned mode);

} // namespace sonavell::os
