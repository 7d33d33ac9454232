#include "utilities/paniclog/paniclog.h"

#include "common/os/file.h"
#include "common/private_folder.h"
#include "common/os/time.h"
#include "utilities/config/config.h"
#include "utilities/paniclog/internal.h"

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

std::string formatLocal(const std::tm& local, const char* pattern)
{
    char text[64];
    auto length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

// Date "T" time, then "Z" for a zero offset or ±hh:mm.
std::string rfc3339(const std::tm& local, long utcOffsetSeconds)
{
    auto text = formatLocal(local, "%Y-%m-%dT%H:%M:%S");
    long offset = utcOffsetSeconds;
    if (offset == 0)
        return text + "Z";
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return text + fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

} // namespace

std::optional<std::filesystem::path> writeCrashLog(const std::string& failure, const std::string& failingStack,
    const std::string& allStacks)
{
    auto home = config::HomeDirectory();
    if (!home)
        return std::nullopt;
    auto folder = *home / config::kAppFolderName / kCrashFolderName;
    if (!makePrivateFolder(folder))
        return std::nullopt;

    std::time_t now = std::time(nullptr);
    long utcOffset = 0;
    std::tm local = os::localTime(now, utcOffset);
    auto path = folder / fmt::format("crash_{}.log", formatLocal(local, "%Y-%m-%d_%H-%M-%S"));

    auto content = fmt::format("Crash Report - Sonavell Desktop v{}\n"
                               "Time: {}\n"
                               "Panic: {}\n\n"
                               "{}\n{}\n\n"
                               "{}\n{}",
        kVersion, rfc3339(local, utcOffset), failure, internal::kFailingStackHeading, failingStack, internal::kAllStacksHeading,
        allStacks);

    int fd = os::openForWriting(path, os::Creation::Truncate, kPrivateFileMode);
    if (fd < 0)
        return std::nullopt;
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        ssize_t put = os::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    ok = os::close(fd) == 0 && ok;
    if (!ok)
        return std::nullopt;
    return path;
}

} // namespace sonavell::paniclog
