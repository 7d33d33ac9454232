#include "common/os/file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace sonavell::os {

namespace {

// 100-nanosecond steps between 1601-01-01 (the system's epoch) and 1970-01-01.
constexpr std::uint64_t kEpochDifferenceTicks = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// How long a replace waits out a target held open by someone else.
constexpr DWORD kFirstReplacePauseMs = 2;
constexpr DWORD kLongestReplacePauseMs = 100;
constexpr DWORD kReplaceRetryBudgetMs = 2000;

int errnoFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

int failWithSystemError()
{
    errno = errnoFor(::GetLastError());
    return -1;
}

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Wraps an open handle in a runtime descriptor; the handle is closed with it.
int descriptorFor(HANDLE handle, int flags)
{
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

} // namespace

int openForReading(const std::filesystem::path& path, Link link)
{
    // Shared for deleting too, so a file being read can still be replaced by
    // a finished download, as on POSIX. The handle is not inheritable.
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (link == Link::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWithSystemError();
    if (link == Link::Refuse) {
        BY_HANDLE_FILE_INFORMATION information {};
        if (!::GetFileInformationByHandle(handle, &information)) {
            int result = failWithSystemError();
            ::CloseHandle(handle);
            return result;
        }
        if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ::CloseHandle(handle);
            errno = ELOOP;
            return -1;
        }
    }
    return descriptorFor(handle, _O_RDONLY);
}

int openForWriting(const std::filesystem::path& path, Creation creation, unsigned)
{
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        creation == Creation::New ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWithSystemError();
    return descriptorFor(handle, _O_WRONLY);
}

int setMode(int, unsigned) { return 0; }

ssize_t readAt(int fd, void* out, std::size_t bytes, std::int64_t offset)
{
    HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // The offset in an OVERLAPPED structure makes this one positioned read on
    // a handle opened for ordinary (synchronous) use.
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD wanted = bytes > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes);
    DWORD got = 0;
    if (!::ReadFile(handle, out, wanted, &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return failWithSystemError();
    }
    return static_cast<ssize_t>(got);
}

ssize_t read(int fd, void* out, std::size_t bytes)
{
    return ::_read(fd, out, bytes > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes));
}

ssize_t write(int fd, const void* bytes, std::size_t count)
{
    return ::_write(fd, bytes, count > INT_MAX ? INT_MAX : static_cast<unsigned>(count));
}

int close(int fd) { return ::_close(fd); }

int status(int fd, FileStatus& out)
{
    HANDLE handle = handleOf(fd);
    BY_HANDLE_FILE_INFORMATION information {};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &information))
        return failWithSystemError();
    out.regular = ::GetFileType(handle) == FILE_TYPE_DISK
        && !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    out.identity = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
    std::uint64_t ticks = (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32)
        | information.ftLastWriteTime.dwLowDateTime;
    ticks = ticks > kEpochDifferenceTicks ? ticks - kEpochDifferenceTicks : 0;
    out.modifiedSeconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    out.modifiedNanoseconds = static_cast<long>((ticks % kTicksPerSecond) * 100);
    return 0;
}

void startWriteback(int, std::int64_t, std::int64_t) { }

int syncData(int fd)
{
    HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || !::FlushFileBuffers(handle))
        return failWithSystemError();
    return 0;
}

int replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Write-through: the move is on the disk when the call returns, as the
    // sync before it put the bytes there. While another handle holds the
    // target without sharing deletion (a second move onto the same name in
    // flight, a virus scanner, the search indexer) the move is refused, unlike
    // a POSIX rename; such holds last milliseconds, so the move is tried again
    // for a little while before the refusal counts.
    DWORD pause = kFirstReplacePauseMs;
    for (DWORD waited = 0;; waited += pause, pause = std::min<DWORD>(pause * 2, kLongestReplacePauseMs)) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        DWORD error = ::GetLastError();
        bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!held || waited >= kReplaceRetryBudgetMs)
            return failWithSystemError();
        ::Sleep(pause);
    }
}

int remove(const std::filesystem::path& path)
{
    if (!::DeleteFileW(path.c_str()))
        return failWithSystemError();
    return 0;
}

int makeFolder(const std::filesystem::path& path, unsigned)
{
    if (!::CreateDirectoryW(path.c_str(), nullptr))
        return failWithSystemError();
    return 0;
}

} // namespace sonavell::os
