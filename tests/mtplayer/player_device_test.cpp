// The real output path: SDL's disk driver writes exactly what the device
// would have played to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "support/scoped_variable.h"
#include "support/test_home.h"
#include "tests/mtplayer/fixtures.h"
#include "utilities/mtplayer/mtplayer.h"

namespace sonavell::mtplayer {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 60s;

std::vector<int16_t> readSamples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

template<typename Condition>
bool waitFor(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms); // polling a condition
    }
    return true;
}

TEST(PlayerDevice, DiskOutputShowsTheStartAndTheCrossfade)
{
    auto dir = sonavell::testing::makeTempDir("device");
    auto capture = dir / "output.raw";
    // The disk driver writes buffers as fast as the delay allows; a few
    // milliseconds per 67 ms buffer keeps a one-second fade to a few MB.
    sonavell::testing::ScopedVariable driver("SDL_AUDIODRIVER", "disk");
    sonavell::testing::ScopedVariable file("SDL_DISKAUDIOFILE", capture.string().c_str());
    sonavell::testing::ScopedVariable delay("SDL_DISKAUDIODELAY", "5");
    auto output = InitAudioOutput();
    ASSERT_TRUE(output) << output.error().message();

    testing::TrackSpec spec;
    spec.levels = { { { .name = "low.ogg", .frequency = 330.0, .frames = 13230 } },
        { { .name = "high.ogg", .frequency = 1320.0, .frames = 13230 } } };
    auto config = testing::writeTrack(dir, spec);
    auto player = MTPlayer::create({ .dir = dir.string(), .ostName = spec.trackId, .output = *output });
    ASSERT_TRUE(player);
    (*player)->SetTrack(config);
    auto playing = std::async(std::launch::async, [&] { return (*player)->Play(); });

    auto bytesWritten = [&] { return std::filesystem::exists(capture) ? std::filesystem::file_size(capture) : 0; };
    ASSERT_TRUE(waitFor([&] { return (*player)->Gains().size() == 2 && (*player)->Gains()[1].size() == 1; }));
    uint64_t beforeChange = bytesWritten();
    ASSERT_TRUE(waitFor([&] { return bytesWritten() > beforeChange + 4 * 4 * audio::kBufferFrames; }));
    (*player)->SetLevel(1);
    ASSERT_TRUE(waitFor([&] { return !(*player)->Fading(); }));
    uint64_t afterFade = bytesWritten();
    ASSERT_TRUE(waitFor([&] { return bytesWritten() > afterFade + 4 * 4 * audio::kBufferFrames; }));
    (*player)->Close();
    ASSERT_EQ(playing.wait_for(kDeadline), std::future_status::ready);
    ASSERT_TRUE(playing.get());

    auto samples = readSamples(capture);
    constexpr size_t kWindow = 2 * 4410; // 100 ms
    ASSERT_GT(samples.size(), 8 * kWindow);
    auto window = [&](size_t start) { return std::span<const int16_t>(samples.data() + start, kWindow); };
    auto low = [&](size_t start) { return testing::toneLevel(window(start), 330.0); };
    auto high = [&](size_t start) { return testing::toneLevel(window(start), 1320.0); };

    // The start: level 0's stem from its first sample, exactly as decoded.
    // Buffers before the mix was added are silence.
    auto decoded = testing::decodeStem(testing::encodeStem(spec.levels[0][0]));
    auto expected = [&](size_t frame, int channel) {
        return static_cast<int16_t>(std::clamp(decoded[channel][frame], -1.0f, 1.0f) * 32767.0f);
    };
    size_t firstSound = static_cast<size_t>(std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; }) - samples.begin());
    size_t stemFirstSound = 0;
    while (expected(stemFirstSound, 0) == 0 && expected(stemFirstSound, 1) == 0)
        ++stemFirstSound;
    ASSERT_GE(firstSound / 2, stemFirstSound);
    size_t start = firstSound / 2 - stemFirstSound;
    for (size_t f = 0; f < 2000; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(samples[2 * (start + f) + c], expected(f, c)) << "frame " << f << " of the mix";
    EXPECT_GT(low(2 * start), 0.2);
    EXPECT_LT(high(2 * start), 0.005);
    // The end, before Close took the mix off the output: only the new level's stem.
    size_t lastSound = static_cast<size_t>(std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; }).base() - samples.begin());
    ASSERT_GT(lastSound, 2 * start + 2 * kWindow);
    size_t last = (lastSound - kWindow) & ~size_t(1);
    EXPECT_GT(high(last), 0.2);
    EXPECT_LT(low(last), 0.005);
    // In between, a stretch where both sound: a crossfade, not a cut.
    bool crossed = false;
    for (size_t start = 0; start + kWindow <= samples.size() && !crossed; start += kWindow)
        crossed = low(start) > 0.05 && high(start) > 0.05;
    EXPECT_TRUE(crossed);
}

} // namespace
} // namespace sonavell::mtplayer
