#include "common/staged_file.h"

#include "common/os/file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace sonavell {

namespace {

constexpr int kCreateAttempts = 16;
constexpr unsigned kSharedMode = 0666;
constexpr unsigned kOwnerOnlyMode = 0600;
// Written bytes are handed to the disk in steps of this size while the
// transfer goes on, so the sync before the rename has little left to wait for.
constexpr std::int64_t kWritebackStepBytes = 4 * 1024 * 1024;

std::string errnoText(int error)
{
    return std::strerror(error);
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    return fmt::format("{:016x}", generator());
}

} // namespace

StagedFile::StagedFile(int fd, std::filesystem::path temporary, std::filesystem::path target, Options options)
    : m_fd(fd)
    , m_temporary(std::move(temporary))
    , m_target(std::move(target))
    , m_options(options)
{
}

ErrorOr<StagedFile> StagedFile::create(const std::filesystem::path& path, Options options)
{
    auto target = path.string();
    auto folder = path.parent_path();
    bool ownerOnly = options.permissions == Permissions::OwnerOnly;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // Built from the path's own parts, so a name outside the system's
        // narrow character set stays whole.
        auto temporary = folder / ".";
        temporary += path.filename();
        temporary += fmt::format(".{}.part", randomSuffix());
        int fd = os::openForWriting(temporary, os::Creation::New, ownerOnly ? kOwnerOnlyMode : kSharedMode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return failf("open {}: {}", target, errnoText(errno));
        StagedFile file(fd, std::move(temporary), path, options);
        // Exactly owner-only, whatever the process's mask.
        if (ownerOnly && os::setMode(fd, kOwnerOnlyMode) != 0)
            return failf("chmod {}: {}", target, errnoText(errno));
        return file;
    }
    return failf("open {}: no free temporary name", target);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_temporary(std::move(other.m_temporary))
    , m_target(std::move(other.m_target))
    , m_options(other.m_options)
    , m_finished(other.m_finished)
    , m_written(other.m_written)
    , m_writebackFrom(other.m_writebackFrom)
{
    other.m_temporary.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_temporary = std::move(other.m_temporary);
        m_target = std::move(other.m_target);
        m_options = other.m_options;
        m_finished = other.m_finished;
        m_written = other.m_written;
        m_writebackFrom = other.m_writebackFrom;
        other.m_temporary.clear();
    }
    return *this;
}

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::discard()
{
    if (m_fd >= 0)
        os::close(std::exchange(m_fd, -1));
    if (!m_temporary.empty())
        os::remove(std::exchange(m_temporary, {}));
}

ErrorOr<void> StagedFile::write(std::span<const char> bytes)
{
    if (m_fd < 0)
        return fail("write to a closed file");
    while (!bytes.empty()) {
        ssize_t written = os::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failf("write {}: {}", m_target.string(), errnoText(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        m_written += written;
    }
    if (m_options.durability == Durability::Synced && m_written - m_writebackFrom >= kWritebackStepBytes) {
        // Only starts the writeback; a failure here is seen by the final sync.
        os::startWriteback(m_fd, m_writebackFrom, m_written - m_writebackFrom);
        m_writebackFrom = m_written;
    }
    return {};
}

ErrorOr<void> StagedFile::finish()
{
    if (m_finished)
        return {};
    if (m_fd < 0)
        return fail("finish of a closed file");
    // The data must be on the disk before the name points at it, or a crash
    // could leave an empty file under the target's name.
    if (m_options.durability == Durability::Synced && os::syncData(m_fd) != 0)
        return failf("sync {}: {}", m_target.string(), errnoText(errno));
    int fd = std::exchange(m_fd, -1);
    if (os::close(fd) != 0)
        return failf("close {}: {}", m_target.string(), errnoText(errno));
    m_finished = true;
    return {};
}

ErrorOr<void> StagedFile::commit()
{
    if (m_temporary.empty())
        return fail("commit of a closed file");
    TRY(finish());
    if (os::replace(m_temporary, m_target) != 0)
        return failf("rename {}: {}", m_target.string(), errnoText(errno));
    m_temporary.clear();
    return {};
}

} // namespace sonavell
