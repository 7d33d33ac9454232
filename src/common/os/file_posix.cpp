#include "common/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sonavell::os {

int openForReading(const std::filesystem::path& path, Link link)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (link == Link::Refuse ? O_NOFOLLOW : 0));
}

int openForWriting(const std::filesystem::path& path, Creation creation, unsigned mode)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (creation == Creation::New ? O_EXCL : O_TRUNC);
    return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
}

int setMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

ssize_t readAt(int fd, void* out, std::size_t bytes, std::int64_t offset)
{
    return ::pread(fd, out, bytes, static_cast<off_t>(offset));
}

ssize_t read(int fd, void* out, std::size_t bytes) { return ::read(fd, out, bytes); }

ssize_t write(int fd, const void* bytes, std::size_t count) { return ::write(fd, bytes, count); }

int close(int fd) { return ::close(fd); }

int status(int fd, FileStatus& out)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return -1;
    out.regular = S_ISREG(info.st_mode);
    out.identity = static_cast<std::uint64_t>(info.st_ino);
    out.size = static_cast<std::int64_t>(info.st_size);
    out.modifiedSeconds = info.st_mtim.tv_sec;
    out.modifiedNanoseconds = info.st_mtim.tv_nsec;
    return 0;
}

void startWriteback(int fd, std::int64_t from, std::int64_t count)
{
    ::sync_file_range(fd, from, count, SYNC_FILE_RANGE_WRITE);
}

int syncData(int fd) { return ::fdatasync(fd); }

int replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str());
}

int remove(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

int makeFolder(const std::filesystem::path& path, unsigned mode)
{
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

} // namespace sonavell::os
