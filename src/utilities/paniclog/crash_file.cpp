#include "utilities/paniclog/paniclog.h"

#include "utilities/config/config.h"
#include "utilities/paniclog/internal.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

constexpr mode_t kCrashFolderMode = 0755;
constexpr mode_t kCrashFileMode = 0644;

std::string formatLocal(const std::tm& local, const char* pattern)
{
    char text[64];
    auto length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

// Date "T" time, then "Z" for a zero offset or ±hh:mm.
std::string rfc3339(const std::tm& local)
{
    auto text = formatLocal(local, "%Y-%m-%dT%H:%M:%S");
    long offset = local.tm_gmtoff;
    if (offset == 0)
        return text + "Z";
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return text + fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

bool makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return false;
    return ::mkdir(folder.c_str(), kCrashFolderMode) == 0 || (errno == EEXIST && std::filesystem::is_directory(folder, error));
}

} // namespace

std::optional<std::filesystem::path> writeCrashLog(const std::string& failure, const std::string& failingStack,
    const std::string& allStacks)
{
    auto home = config::HomeDirectory();
    if (!home)
        return std::nullopt;
    auto folder = *home / config::kAppFolderName / kCrashFolderName;
    if (!makeFolder(folder))
        return std::nullopt;

    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    auto path = folder / fmt::format("crash_{}.log", formatLocal(local, "%Y-%m-%d_%H-%M-%S"));

    auto content = fmt::format("Crash Report - Sonavell Desktop v{}\n"
                               "Time: {}\n"
                               "Panic: {}\n\n"
                               "{}\n{}\n\n"
                               "{}\n{}",
        kVersion, rfc3339(local), failure, internal::kFailingStackHeading, failingStack, internal::kAllStacksHeading,
        allStacks);

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCrashFileMode);
    if (fd < 0)
        return std::nullopt;
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        return std::nullopt;
    return path;
}

} // namespace sonavell::paniclog
