// Without a usable sound device the output falls back to a silent one that
// still pulls its sources, with one error line, instead of failing start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/scoped_variable.h"
#include "utilities/mtplayer/mtplayer.h"

namespace sonavell::mtplayer {
namespace {

using namespace std::chrono_literals;

struct CountingSource final : audio::AudioSource {
    void mixInto(std::span<float> mix) override
    {
        frames.fetch_add(static_cast<int64_t>(mix.size() / 2), std::memory_order_relaxed);
    }
    std::atomic<int64_t> frames = 0;
};

TEST(AudioOutputFallback, NoUsableDeviceGivesASilentOutputThatStillPulls)
{
    sonavell::testing::ScopedVariable driver("SDL_AUDIODRIVER", "no-such-sound-driver");
    ::testing::internal::CaptureStderr();
    auto output = InitAudioOutput();
    std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(errors.starts_with("error: ")) << errors;

    auto again = InitAudioOutput();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), output->get()) << "one output per process";

    auto source = std::make_shared<CountingSource>();
    (*output)->add(source);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (source->frames < 3 * audio::kBufferFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms); // polling for the output's pulls
    EXPECT_GE(source->frames, 3 * audio::kBufferFrames);
    (*output)->clear();
    int64_t atClear = source->frames;

    // Once a newly added source has been pulled twice, the removed one has
    // certainly been passed over.
    auto next = std::make_shared<CountingSource>();
    (*output)->add(next);
    deadline = std::chrono::steady_clock::now() + 60s;
    while (next->frames < 2 * audio::kBufferFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(next->frames, 2 * audio::kBufferFrames);
    EXPECT_EQ(source->frames, atClear);
    (*output)->clear();
}

} // namespace
} // namespace sonavell::mtplayer
