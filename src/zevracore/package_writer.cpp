#include "zevracore/package_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zevracore/guard.h"
#include "zevracore/json.h"
#include "zevracore/package_format.h"

namespace sonavell::zevracore {
namespace {

std::span<const uint8_t> asBytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

ErrorOr<void> writeAll(int fd, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return failf("write package: {}", std::strerror(errno));
        }
        bytes = bytes.subspan(static_cast<size_t>(done));
    }
    return {};
}

} // namespace

Bytes assemblePackage(std::span<const uint8_t> configSection, std::span<const uint8_t> coverSection,
    std::span<const uint8_t> audioSection)
{
    Header header;
    header.ConfigOffset = kHeaderBytes;
    header.ConfigSize = static_cast<int64_t>(configSection.size());
    header.CoverOffset = header.ConfigOffset + header.ConfigSize;
    header.CoverSize = static_cast<int64_t>(coverSection.size());
    header.OggOffset = header.CoverOffset + header.CoverSize;
    header.OggSize = static_cast<int64_t>(audioSection.size());
    auto head = encodeHeader(header);

    Bytes package(head.size() + configSection.size() + coverSection.size() + audioSection.size());
    uint8_t* out = package.data();
    for (std::span<const uint8_t> part : {std::span<const uint8_t>(head), configSection, coverSection, audioSection}) {
        if (!part.empty())
            std::memcpy(out, part.data(), part.size());
        out += part.size();
    }
    return package;
}

namespace {

ErrorOr<Bytes> encode(const Config& config, std::span<const uint8_t> cover,
    const std::vector<std::vector<OggFile>>& audio, WriteOptions options)
{
    if (options.compressionLevel < 0 || options.compressionLevel > 12)
        return failf("compression level {} is outside 0 to 12", options.compressionLevel);
    Bytes configSection = gzip(asBytes(configJsonText(config)), options.compressionLevel);
    Bytes coverSection = gzip(asBytes(coverJsonText(Cover {Bytes(cover.begin(), cover.end())})), options.compressionLevel);
    Bytes audioSection;
    {
        std::string audioText = audioJsonText(audio);
        audioSection = gzipIndexed(asBytes(audioText), options.compressionLevel);
    }
    return assemblePackage(configSection, coverSection, audioSection);
}

} // namespace

ErrorOr<Bytes> encodePackage(const Config& config, std::span<const uint8_t> cover,
    const std::vector<std::vector<OggFile>>& audio, WriteOptions options)
{
    return guarded([&] { return encode(config, cover, audio, options); });
}

ErrorOr<void> writePackage(const std::filesystem::path& path, const Config& config, std::span<const uint8_t> cover,
    const std::vector<std::vector<OggFile>>& audio, WriteOptions options)
{
    Bytes package = TRY(encodePackage(config, cover, audio, options));
    std::filesystem::path temporary = path;
    temporary += ".partial";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failf("create {}: {}", temporary.string(), std::strerror(errno));
    auto written = writeAll(fd, package);
    if (::close(fd) != 0 && written)
        written = failf("close {}: {}", temporary.string(), std::strerror(errno));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return failf("rename {} to {}: {}", temporary.string(), path.string(), std::strerror(code));
    }
    return {};
}

} // namespace sonavell::zevracore
