#include "services/playlist/client.h"
#include "utilities/config/config.h"

#include "utilities/http/http.h"
#include "common/staged_file.h"

#include <sys/stat.h>

namespace sonavell::playlist {

namespace {

constexpr long kStatusOK = 200;
constexpr long kStatusCreated = 201;
constexpr long kStatusNoContent = 204;
constexpr long kStatusUnauthorized = 401;
constexpr std::string_view kDataURLPrefix = "data:image/jpeg;base64,";

std::string dataURL(std::span<const std::uint8_t> bytes)
{
    return std::string(kDataURLPrefix) + zevracore::base64Encode(bytes);
}

ErrorOr<void> requireTrackId(std::string_view trackId)
{
    if (!config::isSinglePathSegment(trackId))
        return failf("invalid track id: {}", trackId);
    return {};
}

// Gathers body bytes into whole chunks of kDownloadChunkBytes, so progress
// follows the same steps however the network splits the body.
class ChunkedDownload {
public:
    explicit ChunkedDownload(const DownloadProgress& progress)
        : m_progress(progress)
    {
        m_buffer.reserve(kDownloadChunkBytes);
    }

    ErrorOr<void> begin(StagedFile file, std::int64_t length)
    {
        m_file = std::move(file);
        m_length = length;
        return {};
    }

    ErrorOr<void> take(std::span<const char> bytes)
    {
        while (!bytes.empty()) {
            std::size_t room = kDownloadChunkBytes - m_buffer.size();
            std::size_t taken = std::min(room, bytes.size());
            m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            bytes = bytes.subspan(taken);
            if (m_buffer.size() == kDownloadChunkBytes)
                TRY(flush());
        }
        return {};
    }

    ErrorOr<void> flush()
    {
        if (m_buffer.empty())
            return {};
        if (auto written = m_file->write(m_buffer); !written)
            return fail(Error::wrap("Failed to write to file: {}", written.error()));
        m_received += static_cast<std::int64_t>(m_buffer.size());
        m_buffer.clear();
        if (m_progress)
            m_progress(downloadProgressPercent(m_received, m_length));
        return {};
    }

    std::optional<StagedFile>& file() { return m_file; }
    std::int64_t received() const { return m_received; }
    std::int64_t length() const { return m_length; }

private:
    const DownloadProgress& m_progress;
    std::vector<char> m_buffer;
    std::optional<StagedFile> m_file;
    std::int64_t m_length = 0;
    std::int64_t m_received = 0;
};

} // namespace

ErrorOr<std::optional<ZevraVaultDownloadResponse>> Client::GetPresignedImageURL(std::string_view token, std::string_view trackId) const
{
    if (!online())
        return std::optional<ZevraVaultDownloadResponse> {};
    auto response = TRY(http::perform({ "POST", fmt::format("{}/api/zevravault/{}{}", m_options.serverURL, trackId, zevracore::kPackageExtension),
        { fmt::format("Authorization: Bearer {}", token) }, std::nullopt, m_options.limits }));
    if (response.status == kStatusUnauthorized)
        return fail(unauthorizedError());
    if (response.status != kStatusOK)
        return failf("unexpected status code: {}", response.status);
    auto value = TRY(parseJsonBody(response.body));
    return std::optional(TRY(vaultResponseFromJson(value)));
}

ErrorOr<PLResponseItem> Client::DownloadTrack(std::string_view token, const DownloadProgress& progress, const std::string& dataDir, const std::string& trackId) const
{
    TRY(requireTrackId(trackId));
    auto presigned = GetPresignedImageURL(token, trackId);
    if (!presigned)
        return fail(Error::wrap("Failed to get pre-signed URL: {}", presigned.error()));
    if (!*presigned)
        return fail("Failed to get pre-signed URL");
    TRY(downloadFile(progress, (*presigned)->PresignedURL, dataDir, trackId));
    return downloadedItem(trackId);
}

ErrorOr<void> Client::downloadFile(const DownloadProgress& progress, const std::string& url, const std::string& dataDir, const std::string& trackId) const
{
    TRY(requireTrackId(trackId));
    std::string target = packagePath(dataDir, trackId);
    ChunkedDownload download(progress);

    http::StreamHandlers handlers;
    handlers.onReply = [&](long status, const std::string&, std::int64_t length) -> ErrorOr<void> {
        if (status != kStatusOK)
            return failf("Unexpected status code: {}", status);
        // What the user listens to is theirs alone, as the data folder is.
        auto staged = StagedFile::create(target, { .permissions = StagedFile::Permissions::OwnerOnly });
        if (!staged)
            return fail(Error::wrap("Failed to create file: {}", staged.error()));
        if (length <= 0)
            return fail("Content-Length not provided by server");
        return download.begin(std::move(*staged), length);
    };
    handlers.onData = [&](std::span<const char> bytes) { return download.take(bytes); };

    auto streamed = http::streamGet(url, handlers, { m_options.stallTimeout, m_options.limits.connect });
    if (!streamed) {
        switch (streamed.error().kind) {
        case http::StreamFailure::Address:
        case http::StreamFailure::Request:
        case http::StreamFailure::Build:
            return fail(Error::wrap("Failed to perform request: {}", streamed.error().error));
        case http::StreamFailure::Body:
            return fail(Error::wrap("Download error: {}", streamed.error().error));
        case http::StreamFailure::Handler:
            return fail(streamed.error().error);
        }
    }
    TRY(download.flush());
    if (download.received() != download.length())
        return failf("Download error: received {} of {} bytes", download.received(), download.length());
    if (auto committed = download.file()->commit(); !committed)
        return fail(Error::wrap("Failed to write to file: {}", committed.error()));
    return {};
}

ErrorOr<std::string> Client::GetTrackImage(std::string_view token, const std::string& dataDir, const std::string& trackId) const
{
    TRY(requireTrackId(trackId));
    std::string path = packagePath(dataDir, trackId);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (!online())
            return std::string();
        return fetchRemoteTrackImage(token, trackId);
    }
    auto cover = TRY(zevracore::CoverFromFileName(path));
    return dataURL(cover.Content);
}

ErrorOr<std::string> Client::fetchRemoteTrackImage(std::string_view token, std::string_view trackId) const
{
    TRY(requireTrackId(trackId));
    auto response = TRY(http::perform({ "GET", fmt::format("{}/api/track/{}/cover", m_options.serverURL, trackId),
        { "Content-Type: application/json", fmt::format("Authorization: Bearer {}", token) }, std::nullopt, m_options.limits }));
    if (response.status == kStatusUnauthorized)
        return fail(unauthorizedError());
    // An error body is no picture.
    if (!http::isSuccess(response.status))
        return fail(http::errorFromReply(response));
    auto const* bytes = reinterpret_cast<const std::uint8_t*>(response.body.data());
    return dataURL({ bytes, response.body.size() });
}

ErrorOr<std::vector<std::uint8_t>> Client::GetTrackImageBytes(const std::string& dataDir, const std::string& trackId) const
{
    TRY(requireTrackId(trackId));
    auto cover = TRY(zevracore::CoverFromFileName(packagePath(dataDir, trackId)));
    return std::vector<std::uint8_t>(cover.Content.begin(), cover.Content.end());
}

std::expected<void, Client::TransferError> Client::downloadToFile(const std::string& url, const std::filesystem::path& target) const
{
    auto staged = StagedFile::create(target.string(), { .permissions = StagedFile::Permissions::OwnerOnly });
    if (!staged)
        return std::unexpected(TransferError { TransferStep::CreateFile, staged.error() });

    std::int64_t announced = -1;
    std::int64_t received = 0;
    http::StreamHandlers handlers;
    handlers.onReply = [&](long status, const std::string& statusLine, std::int64_t length) -> ErrorOr<void> {
        if (status != kStatusOK)
            return fail(ErrorKind::BadStatus, fmt::format("bad status: {}", statusLine));
        announced = length;
        return {};
    };
    handlers.onData = [&](std::span<const char> bytes) -> ErrorOr<void> {
        received += static_cast<std::int64_t>(bytes.size());
        return staged->write(bytes);
    };

    auto streamed = http::streamGet(url, handlers, { m_options.stallTimeout, m_options.limits.connect });
    if (!streamed) {
        auto& error = streamed.error();
        switch (error.kind) {
        case http::StreamFailure::Address:
        case http::StreamFailure::Request:
        case http::StreamFailure::Build:
            return std::unexpected(TransferError { TransferStep::Request, error.error });
        case http::StreamFailure::Body:
            return std::unexpected(TransferError { TransferStep::Write, error.error });
        case http::StreamFailure::Handler:
            auto step = error.error.is(ErrorKind::BadStatus) ? TransferStep::Status : TransferStep::Write;
            return std::unexpected(TransferError { step, error.error });
        }
    }
    if (announced >= 0 && received != announced)
        return std::unexpected(TransferError { TransferStep::Write, Error::format("received {} of {} bytes", received, announced) });
    if (auto committed = staged->commit(); !committed)
        return std::unexpected(TransferError { TransferStep::Write, committed.error() });
    return {};
}

std::expected<void, Client::TransferError> Client::uploadPackage(std::string_view token, const std::string& fileName, std::string bytes) const
{
    std::vector<http::FormPart> parts;
    parts.push_back({ "file", std::move(bytes), fileName, "application/octet-stream" });
    parts.push_back({ "autoApprove", "true", std::nullopt, std::nullopt });
    auto response = http::postForm(m_options.serverURL + "/api/zevravault", { fmt::format("Authorization: Bearer {}", token) }, parts, m_options.limits);
    if (!response) {
        auto step = response.error().kind == http::StreamFailure::Build ? TransferStep::Form : TransferStep::Send;
        return std::unexpected(TransferError { step, response.error().error });
    }
    if (response->status != kStatusOK && response->status != kStatusCreated && response->status != kStatusNoContent)
        return std::unexpected(TransferError { TransferStep::Status,
            Error::format("upload failed with status {}: {}", response->status, response->body) });
    return {};
}

} // namespace sonavell::playlist
