// The playing task, Close and level changes from other threads, with the
// output pulled by a thread of its own the way the device pulls it. Built
// under ThreadSanitizer by the TSan configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "support/test_home.h"
#include "tests/mtplayer/fixtures.h"
#include "utilities/mtplayer/mtplayer.h"

namespace sonavell::mtplayer {
namespace {

using namespace std::chrono_literals;
using testing::TrackSpec;

// Generous: these machines are shared and TSan is slow.
constexpr auto kDeadline = 60s;

TrackSpec grid(int levels, int stems, int64_t frames)
{
    TrackSpec spec;
    for (int k = 0; k < levels; ++k) {
        auto& level = spec.levels.emplace_back();
        for (int i = 0; i < stems; ++i)
            level.push_back({ .name = fmt::format("l{}s{}.ogg", k, i), .frequency = 200.0 + 100.0 * (k * stems + i), .frames = frames });
    }
    return spec;
}

template<typename Condition>
bool waitFor(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms); // polling a condition, not waiting out a guess
    }
    return true;
}

// Pulls the offline output continuously, like a device's audio thread.
class Puller {
public:
    explicit Puller(audio::OfflineOutput& output)
        : m_thread([&output](std::stop_token stop) {
            std::vector<int16_t> buffer(2 * audio::kBufferFrames);
            while (!stop.stop_requested())
                output.render(buffer);
        })
    {
    }

private:
    std::jthread m_thread;
};

struct PlayingFixture : ::testing::Test {
    std::filesystem::path dir = sonavell::testing::makeTempDir("play");
    std::shared_ptr<audio::OfflineOutput> output = std::make_shared<audio::OfflineOutput>();
    std::unique_ptr<MTPlayer> player;

    void make(const TrackSpec& spec)
    {
        auto config = testing::writeTrack(dir, spec);
        auto created = MTPlayer::create({ .dir = dir.string(), .ostName = spec.trackId, .output = output });
        ASSERT_TRUE(created);
        player = std::move(*created);
        player->SetTrack(config);
    }
    std::future<ErrorOr<void>> play()
    {
        return std::async(std::launch::async, [this] { return player->Play(); });
    }
    bool loaded(size_t stems)
    {
        size_t count = 0;
        for (const auto& level : player->Gains())
            count += level.size();
        return count == stems;
    }
    void expectOneStemFullRestSilent()
    {
        ASSERT_TRUE(waitFor([&] { return !player->Fading(); }));
        int full = 0, silent = 0;
        for (const auto& level : player->Gains())
            for (double gain : level) {
                full += gain == kFullGain;
                silent += gain == kSilentGain;
            }
        EXPECT_EQ(full, 1);
        EXPECT_EQ(silent + full, static_cast<int>(loadedCount()));
    }
    size_t loadedCount()
    {
        size_t count = 0;
        for (const auto& level : player->Gains())
            count += level.size();
        return count;
    }
};

TEST_F(PlayingFixture, CloseAfterPlayHasEndedReturnsAtOnce)
{
    make(grid(2, 1, 4410));
    auto playing = play();
    ASSERT_TRUE(waitFor([&] { return loaded(2); }));
    player->Close();
    ASSERT_EQ(playing.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(playing.get());
    player->Close(); // nothing plays now: must not wait for anything

    std::vector<int16_t> buffer(2 * 100, 1);
    output->render(buffer);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 200) << "the mix stayed on the output";
}

TEST_F(PlayingFixture, CloseBeforePlayMakesPlayReturnAtOnce)
{
    make(grid(1, 1, 4410));
    player->Close();
    auto playing = play();
    ASSERT_EQ(playing.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(playing.get());
}

TEST_F(PlayingFixture, CloseDuringLoadingStopsAsSoonAsLoadingEnds)
{
    make(grid(4, 4, 44100));
    Puller puller(*output);
    auto playing = play();
    ASSERT_TRUE(waitFor([&] { return !player->Gains().empty(); })); // loading has begun
    player->Close();
    ASSERT_EQ(playing.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(playing.get());
}

TEST_F(PlayingFixture, LevelChangesDuringLoadingTouchOnlyLoadedStems)
{
    make(grid(4, 3, 44100));
    Puller puller(*output);
    std::atomic<bool> done = false;
    std::jthread changer([&] {
        std::mt19937 random(7);
        while (!done)
            player->SetLevel(static_cast<int64_t>(random() % 6) - 1);
    });
    auto playing = play();
    ASSERT_TRUE(waitFor([&] { return loaded(12); }));
    done = true;
    changer.join();
    expectOneStemFullRestSilent();
    player->Close();
    EXPECT_TRUE(playing.get());
}

TEST_F(PlayingFixture, RapidLevelChangesSettleOnOneStem)
{
    make(grid(3, 2, 22050));
    Puller puller(*output);
    auto playing = play();
    ASSERT_TRUE(waitFor([&] { return loaded(6); }));
    {
        std::vector<std::jthread> changers;
        for (int t = 0; t < 3; ++t)
            changers.emplace_back([&, t] {
                std::mt19937 random(t);
                for (int n = 0; n < 200; ++n)
                    player->SetLevel(static_cast<int64_t>(random() % 3));
            });
    }
    expectOneStemFullRestSilent();
    for (const auto& level : player->Gains())
        for (double gain : level)
            EXPECT_EQ(gain, roundToDecimals(gain, 2));

    // SetVolume blocks until its own target is reached.
    player->SetVolume(0, 1, -0.5);
    EXPECT_EQ(player->Gains()[0][1], -0.5);
    player->Close();
    EXPECT_TRUE(playing.get());
}

TEST_F(PlayingFixture, FadeOutAllSilencesEveryStem)
{
    make(grid(2, 2, 4410));
    auto playing = play();
    ASSERT_TRUE(waitFor([&] { return loaded(4); }));
    player->FadeOutAll(1, 0.25);
    for (const auto& level : player->Gains())
        for (double gain : level)
            EXPECT_EQ(gain, kSilentGain);
    player->Close();
    EXPECT_TRUE(playing.get());
}

} // namespace
} // namespace sonavell::mtplayer
