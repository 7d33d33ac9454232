// The zevra tool's render and validate commands, run as a user runs them.
#include <gtest/gtest.h>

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
             { "validate", 2 } }) {
        EXPECT_EQ(runTool(arguments).status, status) << arguments;
    }
}

} // namespace
} // namespace sonavell::mtplayer
