// The mixing path (the same code the device's audio callback runs) must not
// allocate or free, from its first buffer on: this binary counts every malloc
// family call made on the rendering thread.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_home.h"
#include "tests/mtplayer/fixtures.h"
#include "utilities/mtplayer/offline_render.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {
thread_local bool t_counting = false;
thread_local long t_calls = 0;
void count()
{
    if (t_counting)
        ++t_calls;
}
} // namespace

extern "C" {
void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}
void* calloc(size_t count_, size_t size)
{
    count();
    return __libc_calloc(count_, size);
}
void* realloc(void* pointer, size_t size)
{
    count();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    count();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void free(void* pointer)
{
    if (pointer)
        count();
    __libc_free(pointer);
}
}

namespace sonavell::mtplayer {
namespace {

TEST(MixAllocation, MixingLoopingAndCrossfadingAllocateNothingFromTheFirstBuffer)
{
    testing::TrackSpec spec;
    spec.levels = { { { .name = "a.ogg", .frequency = 441.0, .frames = 5000 }, { .name = "b.ogg", .frequency = 882.0, .frames = 7000 } },
        { { .name = "c.ogg", .frequency = 600.0, .frames = 6000 } },
        { { .name = "mono48k.ogg", .frequency = 1000.0, .frames = 9000, .sampleRate = 48000, .channels = 1 } } };
    auto dir = sonavell::testing::makeTempDir("alloc");
    auto config = testing::writeTrack(dir, spec);
    auto renderer = OfflineRenderer::open(dir.string(), spec.trackId, config, 5);
    ASSERT_TRUE(renderer) << renderer.error().message();
    auto& player = (*renderer)->player();

    std::vector<int16_t> buffer(2 * audio::kBufferFrames);
    // The counter itself works: an allocation on this thread is seen.
    t_counting = true;
    t_calls = 0;
    auto probe = std::make_unique<std::vector<int>>(100);
    probe.reset();
    ASSERT_GT(t_calls, 0);

    // From the very first pull: decoders and resamplers were primed at load.
    t_calls = 0;
    for (int n = 0; n < 20; ++n)
        (*renderer)->render(buffer);
    t_counting = false;
    EXPECT_EQ(t_calls, 0) << "allocations or frees in the first buffers";

    // The listener's volume glides on the mixing thread: muting and turning
    // it back up allocate nothing there either.
    for (float gain : { 0.0f, 0.6f }) {
        (*renderer)->output().setGain(gain);
        t_counting = true;
        t_calls = 0;
        for (int n = 0; n < 2; ++n)
            (*renderer)->render(buffer);
        t_counting = false;
        EXPECT_EQ(t_calls, 0) << "allocations or frees while the volume glides to " << gain;
    }

    // Level 1's stem has rested since the first buffer; level 2's is
    // resampled and never rests. Waking runs on the control thread.
    for (int level : { 1, 2 }) {
        player.SetLevel(level);
        ASSERT_TRUE(player.Fading());
        t_counting = true;
        t_calls = 0;
        for (int n = 0; n < 40; ++n) // about 2.7 s: several loops of every stem and the whole fade
            (*renderer)->render(buffer);
        t_counting = false;
        EXPECT_EQ(t_calls, 0) << "allocations or frees while looping and crossfading to level " << level;
        EXPECT_FALSE(player.Fading());
    }

    // A next track taking over: held silent, started on the bar line, then
    // both tracks fading. Loading it runs on the control thread.
    auto handed = (*renderer)->crossfadeTo(dir / (spec.trackId + ".zevra"), audio::kSampleRate, 6);
    ASSERT_TRUE(handed) << handed.error().message();
    t_counting = true;
    t_calls = 0;
    for (int n = 0; n < 60; ++n) // about 4 s: up to a bar of waiting and the whole second of crossfade
        (*renderer)->render(buffer);
    t_counting = false;
    EXPECT_EQ(t_calls, 0) << "allocations or frees while crossfading between tracks";
    EXPECT_GT((*renderer)->player().Position(), audio::kSampleRate) << "the next track never took over";
}

} // namespace
} // namespace sonavell::mtplayer
