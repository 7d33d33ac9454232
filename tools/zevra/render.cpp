// zevra render: the real mix of a package, rendered offline through the
// player's own mixer, with level changes at given times.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "utilities/mtplayer/offline_render.h"
#include "zevra/command.h"

namespace sonavell::zevra {
namespace {

constexpr std::string_view kUsage = "render PKG -o OUT.wav --seconds S [--level T:L]... [--grid now|beat|bar|cycle] "
                                    "[--then PKG2 --at T [--crossfade S]] [--seed N]";
// Frames rendered and written per step: bounds the memory of long renders.
constexpr int64_t kChunkFrames = audio::kSampleRate;
constexpr int kWavHeaderBytes = 44;
constexpr int kBitsPerSample = 16;

struct LevelChange {
    int64_t frame;
    int64_t level;
};

// A second track that takes over, as the app's next track does.
struct NextTrack {
    std::string package;
    int64_t frame;
    int64_t crossfadeFrames;
};

struct RenderPlan {
    std::string package;
    std::string outPath;
    double seconds = 0;
    std::vector<LevelChange> changes;
    std::optional<uint64_t> seed;
    mtplayer::LevelGrid grid = mtplayer::LevelGrid::AtOnce;
    std::optional<NextTrack> then;
};

ErrorOr<double> parseSeconds(std::string_view text, std::string_view what)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return failf("{} must be a number of seconds, not \"{}\"", what, text);
    return value;
}

template<typename Integer>
ErrorOr<Integer> parseInteger(std::string_view text, std::string_view what)
{
    Integer value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return failf("{} must be a whole number, not \"{}\"", what, text);
    return value;
}

int64_t framesOf(double seconds)
{
    return static_cast<int64_t>(std::llround(seconds * audio::kSampleRate));
}

ErrorOr<LevelChange> parseLevelChange(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return failf("--level takes TIME:LEVEL, not \"{}\"", text);
    double seconds = TRY(parseSeconds(text.substr(0, colon), "the time of --level"));
    int64_t level = TRY(parseInteger<int64_t>(text.substr(colon + 1), "the level of --level"));
    return LevelChange { framesOf(seconds), level };
}

void putLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string wavHeader(int64_t frames)
{
    constexpr uint32_t kBlockAlign = audio::kChannels * kBitsPerSample / 8;
    uint32_t dataBytes = static_cast<uint32_t>(frames) * kBlockAlign;
    std::string header = "RIFF";
    putLittleEndian(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2); // PCM
    putLittleEndian(header, audio::kChannels, 2);
    putLittleEndian(header, audio::kSampleRate, 4);
    putLittleEndian(header, audio::kSampleRate * kBlockAlign, 4);
    putLittleEndian(header, kBlockAlign, 2);
    putLittleEndian(header, kBitsPerSample, 2);
    header += "data";
    putLittleEndian(header, dataBytes, 4);
    return header;
}

ErrorOr<void> render(RenderPlan plan)
{
    const std::string& package = plan.package;
    const std::string& outPath = plan.outPath;
    const double seconds = plan.seconds;
    const auto& seed = plan.seed;
    const auto grid = plan.grid;
    const auto& then = plan.then;
    auto& changes = plan.changes;
    int64_t totalFrames = framesOf(seconds);
    constexpr int64_t kMaxWavFrames = (UINT32_MAX - kWavHeaderBytes) / (audio::kChannels * kBitsPerSample / 8);
    if (totalFrames > kMaxWavFrames)
        return failf("{} s is longer than a WAV file can hold", seconds);
    auto renderer = TRY(mtplayer::OfflineRenderer::open(std::filesystem::path(package), seed));
    renderer->player().SetLevelGrid(grid);

    std::ofstream out(std::string(outPath), std::ios::binary | std::ios::trunc);
    if (!out)
        return failf("cannot write {}", outPath);
    out << wavHeader(totalFrames);

    std::stable_sort(changes.begin(), changes.end(), [](const LevelChange& a, const LevelChange& b) { return a.frame < b.frame; });
    auto next = changes.begin();
    std::vector<int16_t> buffer(static_cast<size_t>(kChunkFrames) * audio::kChannels);
    int64_t done = 0;
    bool handedOver = false;
    while (done < totalFrames) {
        if (then && !handedOver && then->frame <= done) {
            TRY(renderer->crossfadeTo(std::filesystem::path(then->package), then->crossfadeFrames, seed));
            renderer->player().SetLevelGrid(grid);
            handedOver = true;
        }
        while (next != changes.end() && next->frame <= done)
            renderer->player().SetLevel((next++)->level);
        int64_t until = next != changes.end() ? std::min(next->frame, totalFrames) : totalFrames;
        if (then && !handedOver)
            until = std::min(until, then->frame);
        int64_t frames = std::min(until - done, kChunkFrames);
        std::span<int16_t> chunk(buffer.data(), static_cast<size_t>(frames) * audio::kChannels);
        renderer->render(chunk);
        // WAV samples are little-endian, as are this machine's.
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size_bytes()));
        done += frames;
    }
    out.close();
    if (!out)
        return failf("failed to write {}", outPath);
    return {};
}

} // namespace

int runRender(Args args)
{
    // "-o" is the one short option; the shared parser knows only long ones.
    std::vector<std::string_view> expanded(args.begin(), args.end());
    std::replace(expanded.begin(), expanded.end(), std::string_view("-o"), std::string_view("--out"));
    constexpr std::string_view options[] = { "out", "seconds", "level", "grid", "then", "at", "crossfade", "seed" };
    auto parsed = parseArgs(expanded, options, {});
    if (!parsed || parsed->positional.size() != 1 || !parsed->option("out") || !parsed->option("seconds"))
        return reportUsage(kUsage);

    auto seconds = parseSeconds(*parsed->option("seconds"), "--seconds");
    if (!seconds)
        return reportFailure(seconds.error());
    std::vector<LevelChange> changes;
    for (const auto& [name, value] : parsed->options) {
        if (name != "level")
            continue;
        auto change = parseLevelChange(value);
        if (!change)
            return reportFailure(change.error());
        changes.push_back(*change);
    }
    std::optional<uint64_t> seed;
    if (auto text = parsed->option("seed")) {
        auto value = parseInteger<uint64_t>(*text, "--seed");
        if (!value)
            return reportFailure(value.error());
        seed = *value;
    }

    auto grid = mtplayer::LevelGrid::AtOnce;
    if (auto text = parsed->option("grid")) {
        auto named = mtplayer::levelGridNamed(*text);
        if (!named)
            return reportFailure(Error(fmt::format("--grid takes now, beat, bar or cycle, not \"{}\"", *text)));
        grid = *named;
    }

    std::optional<NextTrack> then;
    if (auto next = parsed->option("then")) {
        auto at = parsed->option("at");
        if (!at)
            return reportUsage(kUsage);
        auto start = parseSeconds(*at, "--at");
        if (!start)
            return reportFailure(start.error());
        auto crossfade = parseSeconds(parsed->option("crossfade").value_or("0"), "--crossfade");
        if (!crossfade)
            return reportFailure(crossfade.error());
        then = NextTrack { std::string(*next), framesOf(*start), framesOf(*crossfade) };
    } else if (parsed->option("at") || parsed->option("crossfade")) {
        return reportUsage(kUsage);
    }

    auto rendered = render({
        .package = std::string(parsed->positional[0]),
        .outPath = std::string(*parsed->option("out")),
        .seconds = *seconds,
        .changes = std::move(changes),
        .seed = seed,
        .grid = grid,
        .then = std::move(then),
    });
    if (!rendered)
        return reportFailure(rendered.error());
    return kExitOk;
}

} // namespace sonavell::zevra
