// The zevra tool's render and validate commands, run as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/exit_status.h"
#include "support/test_home.h"
#include "tests/mtplayer/fixtures.h"
#include "utilities/mtplayer/offline_render.h"

namespace sonavell::mtplayer {
namespace {

struct Run {
    int status;
    std::string output;
};

Run runTool(const std::string& arguments)
{
    std::string command = std::string(ZEVRA_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    Run run { -1, {} };
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    run.status = sonavell::testing::exitCodeOf(pclose(pipe));
    return run;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::span<const int16_t> samplesOf(const std::string& wav, double fromSeconds, double toSeconds)
{
    auto* data = reinterpret_cast<const int16_t*>(wav.data() + 44);
    auto frame = [](double s) { return static_cast<size_t>(s * 44100) * 2; };
    return { data + frame(fromSeconds), frame(toSeconds) - frame(fromSeconds) };
}

struct ZevraCommands : ::testing::Test {
    std::filesystem::path dir = sonavell::testing::makeTempDir("zevra");
    testing::TrackSpec spec;
    zevracore::Config config;
    void SetUp() override
    {
        spec.trackId = "tones";
        // Whole cycles per loop, so looping keeps each tone coherent.
        spec.levels = { { { .name = "low.ogg", .frequency = 441.0, .frames = 30000 } },
            { { .name = "high.ogg", .frequency = 1764.0, .frames = 20000 } } };
        config = testing::writeTrack(dir, spec);
    }
};

TEST_F(ZevraCommands, RenderWritesTheRealMixWithLevelChangesAtTheirTimes)
{
    auto package = (dir / "tones.zevra").string();
    auto first = dir / "first.wav";
    auto second = dir / "second.wav";
    for (const auto& out : { first, second }) {
        auto run = runTool(fmt::format("render {} -o {} --seconds 3 --level 0.5:1 --seed 3", package, out.string()));
        ASSERT_EQ(run.status, 0) << run.output;
    }
    std::string wav = readFile(first);
    EXPECT_EQ(wav, readFile(second)) << "the same render twice differs";
    ASSERT_EQ(wav.size(), 44u + 3u * 44100u * 4u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");

    EXPECT_GT(testing::toneLevel(samplesOf(wav, 0.1, 0.45), 441.0), 0.2);
    EXPECT_LT(testing::toneLevel(samplesOf(wav, 0.1, 0.45), 1764.0), 0.005);
    EXPECT_GT(testing::toneLevel(samplesOf(wav, 2.0, 3.0), 1764.0), 0.2);
    EXPECT_LT(testing::toneLevel(samplesOf(wav, 2.0, 3.0), 441.0), 0.005);

    // The same mixer as in the process: identical samples up to the change.
    auto renderer = OfflineRenderer::open(dir.string(), "tones", config, 3);
    ASSERT_TRUE(renderer);
    std::vector<int16_t> own(static_cast<size_t>(0.5 * 44100) * 2);
    (*renderer)->render(own);
    EXPECT_EQ(std::memcmp(own.data(), wav.data() + 44, own.size() * 2), 0);
}

// The first frame where two renders of one package differ: where the last
// level change of the longer one began to sound.
size_t firstDifferentFrame(const std::string& wav, const std::string& reference)
{
    auto* left = reinterpret_cast<const int16_t*>(wav.data() + 44);
    auto* right = reinterpret_cast<const int16_t*>(reference.data() + 44);
    size_t samples = (std::min(wav.size(), reference.size()) - 44) / 2;
    for (size_t i = 0; i < samples; ++i)
        if (left[i] != right[i])
            return i / 2;
    return samples / 2;
}

TEST_F(ZevraCommands, RenderStartsLevelChangesOnTheGridItIsGiven)
{
    // The fixtures' timing: 120 BPM, 4/4, cycles of 4 bars.
    constexpr double kBeat = 0.5, kBar = 2.0, kCycle = 8.0;
    // A fade's first 10 ms move a sample by less than one step of 16 bits:
    // the renders can agree that long after the fade began.
    constexpr int64_t kInaudibleFrames = 441;
    struct Case {
        std::string grid;
        std::vector<std::string> levels; // the last one is measured
        double request;
        double expected;
    };
    auto package = (dir / "tones.zevra").string();
    for (const auto& c : std::vector<Case> {
             { "", { "0.9:1" }, 0.9, 0.9 },
             { "--grid now", { "0.9:1" }, 0.9, 0.9 },
             { "--grid beat", { "0.6:1" }, 0.6, 2 * kBeat },
             { "--grid bar", { "0.9:1" }, 0.9, kBar },
             { "--grid bar", { "2:1" }, kBar, kBar },
             { "--grid bar", { "0.9:1", "4.3:0" }, 4.3, 3 * kBar },
             { "--grid cycle", { "0.9:1" }, 0.9, kCycle } }) {
        std::string before, all;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            if (i + 1 < c.levels.size())
                before += " --level " + c.levels[i];
            all += " --level " + c.levels[i];
        }
        auto render = [&](const std::string& name, const std::string& levels) {
            auto out = dir / name;
            auto run = runTool(fmt::format("render {} -o {} --seconds {} --seed 3 {}{}", package, out.string(),
                c.expected + 1, c.grid, levels));
            EXPECT_EQ(run.status, 0) << run.output;
            return readFile(out);
        };
        auto wav = render("measured.wav", all);
        auto reference = render("reference.wav", before);
        auto onset = static_cast<int64_t>(firstDifferentFrame(wav, reference));
        auto gridPoint = static_cast<int64_t>(std::llround(c.expected * 44100));
        auto request = static_cast<int64_t>(std::llround(c.request * 44100));
        std::string name = c.grid + all;
        EXPECT_GE(onset, request) << name << ": began before its request";
        EXPECT_GE(onset, gridPoint) << name << ": began before its grid point";
        EXPECT_LT(onset, gridPoint + audio::kBufferFrames + kInaudibleFrames) << name << ": began a buffer late";
    }
    // Without a grid the renders are those of the grid "now", sample for sample.
    EXPECT_EQ(runTool(fmt::format("render {} -o {} --seconds 2 --level 0.7:1 --seed 3", package, (dir / "a.wav").string())).status, 0);
    EXPECT_EQ(runTool(fmt::format("render {} -o {} --seconds 2 --level 0.7:1 --seed 3 --grid now", package, (dir / "b.wav").string())).status, 0);
    EXPECT_EQ(readFile(dir / "a.wav"), readFile(dir / "b.wav"));
}

TEST_F(ZevraCommands, RenderCrossfadesToTheNextTrackOnABarLineAtEqualPower)
{
    // Whole cycles in 0.1 s windows and in each loop, so the two tones never
    // leak into each other's measure.
    constexpr double kA = 400.0, kB = 1000.0;
    for (const auto& [id, frequency] : { std::pair { "a", kA }, std::pair { "b", kB } }) {
        testing::TrackSpec track;
        track.trackId = id;
        track.levels = { { { .name = fmt::format("{}.ogg", id), .frequency = frequency, .frames = 44100 } } };
        testing::writeTrack(dir, track);
    }
    auto a = (dir / "a.zevra").string();
    auto crossfaded = dir / "crossfaded.wav";
    auto alone = dir / "alone.wav";
    // Asked for at 1.0 s: B starts on A's next bar line, 2.0 s (120 BPM, 4/4).
    ASSERT_EQ(runTool(fmt::format("render {} -o {} --seconds 8 --seed 3 --then {} --at 1 --crossfade 4", a,
                          crossfaded.string(), (dir / "b.zevra").string())).status, 0);
    ASSERT_EQ(runTool(fmt::format("render {} -o {} --seconds 8 --seed 3", a, alone.string())).status, 0);
    std::string wav = readFile(crossfaded);

    // A sample-exact start: at B's first frames its tone adds less than one
    // step of 16 bits, so the first difference may come a millisecond late.
    constexpr int64_t kBarLine = 2 * 44100;
    constexpr int64_t kInaudibleFrames = 44;
    auto onset = static_cast<int64_t>(firstDifferentFrame(wav, readFile(alone)));
    EXPECT_GE(onset, kBarLine);
    EXPECT_LT(onset, kBarLine + kInaudibleFrames);

    double aAlone = testing::toneLevel(samplesOf(wav, 1.0, 2.0), kA);
    double bAlone = testing::toneLevel(samplesOf(wav, 6.5, 7.5), kB);
    EXPECT_LT(testing::toneLevel(samplesOf(wav, 1.0, 2.0), kB), 0.002) << "B sounded before its bar line";
    EXPECT_LT(testing::toneLevel(samplesOf(wav, 6.0, 8.0), kA), 0.002) << "A still sounds after the crossfade";
    // A falls on a quarter cosine and B rises on a quarter sine, so their
    // powers always sum to that of either alone. The coded tones themselves
    // wander by about half a per cent.
    constexpr double kCurveTolerance = 0.01;
    for (int window = 0; window < 40; ++window) {
        double from = 2.0 + window * 0.1;
        double phase = (from + 0.05 - 2.0) / 4.0 * std::numbers::pi / 2;
        double levelA = testing::toneLevel(samplesOf(wav, from, from + 0.1), kA);
        double levelB = testing::toneLevel(samplesOf(wav, from, from + 0.1), kB);
        EXPECT_NEAR(levelA, aAlone * std::cos(phase), kCurveTolerance) << "A at " << from << " s";
        EXPECT_NEAR(levelB, bAlone * std::sin(phase), kCurveTolerance) << "B at " << from << " s";
        double power = levelA * levelA + levelB * levelB;
        EXPECT_NEAR(10 * std::log10(power / (aAlone * aAlone)), 0.0, 1.0) << "at " << from << " s";
        EXPECT_NEAR(10 * std::log10(power / (bAlone * bAlone)), 0.0, 1.0) << "at " << from << " s";
    }
}

TEST_F(ZevraCommands, ValidatePrintsOkOrThePlayersMessageWithAMatchingStatus)
{
    testing::TrackSpec broken = spec;
    broken.trackId = "broken";
    broken.levels[1][0].name = "gone.ogg";
    broken.missing = { "gone.ogg" };
    testing::writeTrack(dir, broken);

    struct Case {
        std::string package;
        int status;
        std::string output;
    };
    for (const auto& c : std::vector<Case> {
             { "tones.zevra", 0, "OK\n" },
             { "broken.zevra", 1, "failed to get file gone.ogg (level 1, stem 0): file not found\n" } }) {
        auto run = runTool("validate " + (dir / c.package).string());
        EXPECT_EQ(run.status, c.status) << c.package;
        EXPECT_EQ(run.output, c.output) << c.package;
    }
    auto absent = runTool("validate " + (dir / "absent.zevra").string());
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(absent.output.starts_with("failed to unpack zevra file: ")) << absent.output;
}

TEST_F(ZevraCommands, BadArgumentsAreRefused)
{
    auto package = (dir / "tones.zevra").string();
    for (const auto& [arguments, status] : std::vector<std::pair<std::string, int>> {
             { "render " + package + " --seconds 1", 2 },                      // no output file
             { "render " + package + " -o x.wav", 2 },                         // no length
             { "render " + package + " -o x.wav --seconds -1", 1 },
             { "render " + package + " -o x.wav --seconds 1 --level 2", 1 },   // no time
             { "render " + package + " -o x.wav --seconds 1 --grid bars", 1 },
             { "render " + package + " -o x.wav --seconds 1 --crossfade 2", 2 },   // no next track
             { "render " + package + " -o x.wav --seconds 1 --then " + package, 2 }, // no time for it
             { "validate", 2 } }) {
        EXPECT_EQ(runTool(arguments).status, status) << arguments;
    }
}

} // namespace
} // namespace sonavell::mtplayer
