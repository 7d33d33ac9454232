#include "zevracore/package_writer.h"


#include "common/staged_file.h"
#include "zevracore/guard.h"
#include "zevracore/json.h"
#include "zevracore/package_format.h"

namespace sonavell::zevracore {
namespace {

std::span<const uint8_t> asBytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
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
    // A reader never meets half a package under its name. Packages are made
    // by tools and tests, which can make them again after a crash.
    auto file = TRY(StagedFile::create(path, { .durability = StagedFile::Durability::Unsynced }));
    TRY(file.write(std::span<const uint8_t>(package)));
    return file.commit();
}

} // namespace sonavell::zevracore
