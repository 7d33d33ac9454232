#include "services/playlist/client.h"

#include "utilities/config/config.h"
#include "utilities/http/http.h"

#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <unordered_set>

namespace sonavell::playlist {

namespace {

constexpr long kStatusUnauthorized = 401;
constexpr std::int64_t kMediumTempoFrom = 70;
constexpr std::int64_t kHighTempoFrom = 160;
constexpr unsigned kMaxListingThreads = 4;
constexpr std::size_t kPackagesPerListingThread = 64;

// Progress lines of the catalogue go to standard output, one write each so
// concurrent calls do not interleave within a line.
template<typename... Args>
void printLine(fmt::format_string<Args...> pattern, Args&&... args)
{
    std::string line = fmt::format(pattern, std::forward<Args>(args)...);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::size_t countOf(const PLResponse& reply)
{
    return reply.Playlist ? reply.Playlist->size() : 0;
}

// Full case folding, not lower-casing: lower-casing keeps a final sigma
// apart from σ and ß apart from "ss".
icu::UnicodeString folded(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return unicode;
}

bool tempoInClass(std::int64_t tempo, std::string_view speed)
{
    if (speed == "low")
        return tempo < kMediumTempoFrom;
    if (speed == "medium")
        return tempo >= kMediumTempoFrom && tempo < kHighTempoFrom;
    if (speed == "high")
        return tempo >= kHighTempoFrom;
    return false;
}

// The filter's step for one item: false when the query leaves it out, else
// its download state is set from whether its file exists (asked only then).
template<typename FileExists>
bool keepAndMark(PLResponseItem& item, const Track& query, FileExists&& fileExists)
{
    if (!Client::itemMatchesFilter(query, item))
        return false;
    item.Downloaded = fileExists();
    if (item.Downloaded) {
        item.DownloadProgress = 100;
        item.IsDownloading = false;
    }
    item.LocalOnly = false;
    return true;
}

} // namespace

bool containsIgnoreCase(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    return folded(text).indexOf(folded(part)) >= 0;
}

bool Client::searchStringMatches(std::string_view search, const PLResponseItem& item)
{
    return containsIgnoreCase(item.config.TrackName, search)
        || containsIgnoreCase(item.config.TrackAuthor, search)
        || containsIgnoreCase(item.config.TrackDescription, search);
}

bool Client::itemMatchesFilter(const Track& query, const PLResponseItem& item)
{
    if (query.Genre && !query.Genre->empty() && item.config.TrackGenre != *query.Genre)
        return false;
    if (query.IsAI && item.config.IsAIGenerated != *query.IsAI)
        return false;
    if (query.Speed && !query.Speed->empty() && !tempoInClass(item.config.Tempo, *query.Speed))
        return false;
    if (query.SearchString && !query.SearchString->empty() && !searchStringMatches(*query.SearchString, item))
        return false;
    return true;
}

std::vector<PLResponseItem> Client::filterPlaylistItems(std::vector<PLResponseItem> items, const Track& query) const
{
    std::vector<PLResponseItem> kept;
    for (auto& item : items) {
        if (keepAndMark(item, query, [&] { return packageExists(item.trackId()); }))
            kept.push_back(std::move(item));
    }
    return kept;
}

ErrorOr<PLResponse> Client::FetchLocal(const Track& query) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator listing(m_options.playlistDir, error);
    if (error == std::errc::no_such_file_or_directory)
        return PLResponse { std::vector<PLResponseItem> {} };
    if (error)
        return failf("error reading playlist directory: {}", error.message());

    std::vector<std::string> names;
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            return failf("error reading playlist directory: {}", error.message());
        std::string name = listing->path().filename().string();
        if (name.size() <= zevracore::kPackageExtension.size() || !name.ends_with(zevracore::kPackageExtension))
            continue;
        // The listing's own entry type answers this without a further call
        // for everything but symbolic links.
        std::error_code typeError;
        if (listing->is_directory(typeError))
            continue;
        names.push_back(std::move(name));
    }
    if (error)
        return failf("error reading playlist directory: {}", error.message());
    std::sort(names.begin(), names.end());

    // Each item is read, filtered and tested for its file on the thread that
    // reads it, as filterPlaylistItems would do afterwards on one thread.
    // The file's path is made once for both uses: a path made from text is
    // parsed again each time (measured: about a sixth of the existence test).
    std::vector<PLResponseItem> items(names.size());
    std::vector<char> kept(names.size());
    const fs::path folder(m_options.playlistDir);
    auto readRange = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            auto const& name = names[i];
            fs::path file = folder / name;
            if (auto config = zevracore::ConfigFromFileName(file))
                items[i].config = std::move(*config);
            items[i].config.TrackID = name.substr(0, name.size() - zevracore::kPackageExtension.size());
            // As packageExists, on the path already made.
            kept[i] = keepAndMark(items[i], query, [&] {
                std::error_code ignored;
                return config::isSinglePathSegment(items[i].trackId()) && fs::exists(file, ignored);
            });
        }
    };
    // Each package is read on its own, so a large folder is split across the
    // cores; a small one is not worth a thread.
    unsigned workers = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), kMaxListingThreads);
    if (names.size() < kPackagesPerListingThread * 2)
        workers = 1;
    std::size_t share = (names.size() + workers - 1) / workers;
    std::vector<std::jthread> helpers;
    for (unsigned w = 1; w < workers; ++w)
        helpers.emplace_back(readRange, std::min(names.size(), w * share), std::min(names.size(), (w + 1) * share));
    readRange(0, std::min(names.size(), share));
    helpers.clear();

    // Kept items close up in place: a second list would be fresh memory,
    // which costs more to touch here than the items cost to read.
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!kept[i])
            continue;
        if (keptCount != i)
            items[keptCount] = std::move(items[i]);
        ++keptCount;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(keptCount), items.end());
    if (items.empty())
        return PLResponse { std::nullopt };
    return PLResponse { std::move(items) };
}

ErrorOr<PLResponse> Client::FetchLocalOnly() const
{
    return FetchLocal(Track {});
}

Client::RemoteResult Client::FetchRemote(std::string_view token, const Track& query) const
{
    if (!online())
        return {};
    std::string body = toJson(query).dump();
    printLine("FetchRemote - Track params: offset={}, limit={}", query.Offset, query.Limit);

    auto response = http::performDetailed({ "POST", m_options.serverURL + "/api/tracks",
        { "Content-Type: application/json", fmt::format("Authorization: Bearer {}", token) }, std::move(body), m_options.limits });
    if (!response) {
        if (response.error().kind == http::StreamFailure::Body)
            return { {}, std::move(response.error().error) };
        return {};
    }
    if (response->status == kStatusUnauthorized)
        return { {}, unauthorizedError() };
    auto value = parseJsonBody(response->body);
    if (!value)
        return {};
    auto reply = plResponseFromJson(*value);
    if (!reply)
        return {};
    return { std::move(*reply), std::nullopt };
}

PLResponse Client::mergePlaylistResponses(const PLResponse& local, const PLResponse& remote)
{
    std::unordered_set<std::string> remoteIds;
    if (remote.Playlist) {
        for (auto const& item : *remote.Playlist)
            remoteIds.insert(item.trackId());
    }

    std::optional<std::vector<PLResponseItem>> merged;
    std::unordered_set<std::string> localIds;
    auto append = [&](PLResponseItem item) {
        if (!merged)
            merged.emplace();
        merged->push_back(std::move(item));
    };
    if (local.Playlist) {
        for (auto item : *local.Playlist) {
            if (!remoteIds.contains(item.trackId())) {
                item.Downloaded = true;
                item.LocalOnly = true;
            }
            localIds.insert(item.trackId());
            append(std::move(item));
        }
    }
    if (remote.Playlist) {
        for (auto item : *remote.Playlist) {
            if (localIds.contains(item.trackId()))
                continue;
            item.LocalOnly = false;
            append(std::move(item));
        }
    }
    return PLResponse { std::move(merged) };
}

Client::FetchResult Client::Fetch(std::string_view token, const Track& query) const
{
    printLine("Fetch called with offset={}, limit={}", query.Offset, query.Limit);

    PLResponse local;
    if (query.Offset != 0) {
        local.Playlist.emplace();
        printLine("Skipping local fetch for pagination");
    } else {
        auto fetched = FetchLocal(query);
        if (!fetched)
            return { std::nullopt, std::move(fetched.error()) };
        local = std::move(*fetched);
        printLine("Fetched {} local tracks", countOf(local));
    }

    auto remote = FetchRemote(token, query);
    if (remote.error)
        return { std::move(local), std::move(remote.error) };
    printLine("Fetched {} remote tracks", countOf(remote.reply));

    PLResponse merged = mergePlaylistResponses(local, remote.reply);
    if (countOf(local) == 0 && countOf(remote.reply) == 0)
        return { PLResponse { std::vector<PLResponseItem> {} }, std::nullopt };
    printLine("Returning {} total tracks after merge", countOf(merged));
    return { std::move(merged), std::nullopt };
}

} // namespace sonavell::playlist
