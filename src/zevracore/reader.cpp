// The three read operations over a file or over bytes in memory. Each reads
// only the header and the sections it needs, in the order configuration,
// cover, audio, and stops at the first error.

#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "common/os/file.h"
#include "zevracore/guard.h"
#include "zevracore/json.h"
#include "zevracore/json_internal.h"
#include "zevracore/package_format.h"
#include "zevracore/section_io.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevracore {
namespace {

std::string systemErrorText(int code)
{
    std::string text = std::strerror(code);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Most packages put their configuration right after the header, so one read
// of the file's first bytes answers the header and, usually, the whole
// configuration section: a listing then costs an open, one read and a close
// per package.
constexpr size_t kPrefixBytes = 2048;

// Closes the descriptor on every path out of an operation.
class PackageFile {
public:
    static ErrorOr<PackageFile> open(const std::filesystem::path& path)
    {
        int fd = os::openForReading(path);
        if (fd < 0)
            return failf("open {}: {}", path.string(), systemErrorText(errno));
        return PackageFile(fd);
    }
    PackageFile(PackageFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile()
    {
        if (m_fd >= 0)
            os::close(m_fd);
    }

    // Reads the file's first bytes (up to kPrefixBytes) and decodes the header
    // from them.
    ErrorOr<Header> readHeader() const
    {
        size_t done = 0;
        while (done < m_prefix.size()) {
            ssize_t got = os::readAt(m_fd, m_prefix.data() + done, m_prefix.size() - done, static_cast<int64_t>(done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return failf("read package header: {}", systemErrorText(errno));
            }
            if (got == 0)
                break;
            done += static_cast<size_t>(got);
            if (done >= kHeaderBytes)
                break;
        }
        m_prefixSize = done;
        if (done < static_cast<size_t>(kHeaderBytes))
            return done == 0 ? fail(ErrorKind::EndOfFile, "EOF") : fail("unexpected EOF");
        return decodeHeader(std::span<const uint8_t, kHeaderBytes>(m_prefix.data(), kHeaderBytes));
    }

    ErrorOr<void> readSection(int64_t offset, int64_t size, int64_t cap, RawBuffer& out, size_t padding) const
    {
        // Bytes already read lie inside the file, so such a section needs no
        // bounds check against the file's size.
        if (offset >= 0 && size > 0 && offset <= static_cast<int64_t>(m_prefixSize)
            && size <= static_cast<int64_t>(m_prefixSize) - offset)
            return gunzipInto(std::span<const uint8_t>(m_prefix.data() + offset, static_cast<size_t>(size)), cap, out, padding);
        return readSectionInto(m_fd, offset, size, cap, out, padding);
    }

private:
    explicit PackageFile(int fd) : m_fd(fd) {}
    int m_fd;
    // Filled by readHeader, which every operation calls first.
    mutable std::array<uint8_t, kPrefixBytes> m_prefix;
    mutable size_t m_prefixSize = 0;
};

class PackageBytes {
public:
    explicit PackageBytes(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    ErrorOr<Header> readHeader() const
    {
        if (m_bytes.size() < static_cast<size_t>(kHeaderBytes))
            return m_bytes.empty() ? fail(ErrorKind::EndOfFile, "EOF") : fail("unexpected EOF");
        return decodeHeader(m_bytes.first<kHeaderBytes>());
    }

    ErrorOr<void> readSection(int64_t offset, int64_t size, int64_t cap, RawBuffer& out, size_t padding) const
    {
        TRY(checkSectionBounds(offset, size, static_cast<int64_t>(m_bytes.size())));
        return gunzipInto(m_bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size)), cap, out, padding);
    }

private:
    std::span<const uint8_t> m_bytes;
};

template<typename Source>
ErrorOr<Config> readConfig(const Source& source, const Header& header)
{
    RawBuffer text;
    const int64_t cap = sectionInflateCap(header.ConfigSize, kMaxConfigJsonBytes);
    TRY(source.readSection(header.ConfigOffset, header.ConfigSize, cap, text, 0));
    return parseConfigJson(text.text());
}

template<typename Source>
ErrorOr<Cover> readCover(const Source& source, const Header& header)
{
    RawBuffer text;
    const int64_t cap = sectionInflateCap(header.CoverSize, kMaxCoverJsonBytes);
    TRY(source.readSection(header.CoverOffset, header.CoverSize, cap, text, 0));
    return parseCoverJson(text.text());
}

template<typename Source>
ErrorOr<std::vector<std::vector<OggFile>>> readAudio(const Source& source, const Header& header)
{
    RawBuffer text;
    const int64_t cap = sectionInflateCap(header.OggSize, kMaxAudioJsonBytes);
    TRY(source.readSection(header.OggOffset, header.OggSize, cap, text, kJsonPadding));
    std::memset(text.data() + text.size(), 0, kJsonPadding);
    return parseAudioSection(text);
}

template<typename Source>
ErrorOr<ZevraCore> unpack(const Source& source)
{
    Header header = TRY(source.readHeader());
    ZevraCore core;
    core.Config = TRY(readConfig(source, header));
    core.Cover = TRY(readCover(source, header));
    core.OggFiles = TRY(readAudio(source, header));
    return core;
}

template<typename Source>
ErrorOr<Config> configOnly(const Source& source)
{
    Header header = TRY(source.readHeader());
    return readConfig(source, header);
}

template<typename Source>
ErrorOr<Cover> coverOnly(const Source& source)
{
    Header header = TRY(source.readHeader());
    return readCover(source, header);
}

} // namespace

ErrorOr<ZevraCore> UnpackFromFile(const std::filesystem::path& path)
{
    return guarded([&]() -> ErrorOr<ZevraCore> {
        PackageFile file = TRY(PackageFile::open(path));
        return unpack(file);
    });
}

ErrorOr<Config> ConfigFromFileName(const std::filesystem::path& path)
{
    return guarded([&]() -> ErrorOr<Config> {
        PackageFile file = TRY(PackageFile::open(path));
        return configOnly(file);
    });
}

ErrorOr<Cover> CoverFromFileName(const std::filesystem::path& path)
{
    return guarded([&]() -> ErrorOr<Cover> {
        PackageFile file = TRY(PackageFile::open(path));
        return coverOnly(file);
    });
}

ErrorOr<ZevraCore> unpackFromBytes(std::span<const uint8_t> package)
{
    return guarded([&] { return unpack(PackageBytes(package)); });
}

ErrorOr<Config> configFromBytes(std::span<const uint8_t> package)
{
    return guarded([&] { return configOnly(PackageBytes(package)); });
}

ErrorOr<Cover> coverFromBytes(std::span<const uint8_t> package)
{
    return guarded([&] { return coverOnly(PackageBytes(package)); });
}

const OggFile* findOggFile(const ZevraCore& core, std::string_view fileName)
{
    for (const auto& group : core.OggFiles)
        for (const auto& file : group)
            if (file.FileName == fileName)
                return &file;
    return nullptr;
}

} // namespace sonavell::zevracore
