#include "e2e/disk_audio.h"

#include "e2e/eventually.h"
#include "support/test_home.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace sonavell::e2e {

namespace fs = std::filesystem;

namespace {
// About 0.19 s: long enough to tell tones apart, short enough to be one level's sound.
constexpr std::size_t kAnalysedFrames = 8192;
constexpr std::size_t kBytesPerFrame = 4;
} // namespace

DiskAudio::DiskAudio()
    : m_path(testing::makeTempDir("audio") / "output.raw")
{
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", m_path.c_str(), 1);
}

DiskAudio::~DiskAudio()
{
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
}

std::uintmax_t DiskAudio::bytesWritten() const
{
    std::error_code error;
    auto size = fs::file_size(m_path, error);
    return error ? 0 : size;
}

std::vector<std::int16_t> DiskAudio::tailOnceItHolds(std::uintmax_t minBytes) const
{
    minBytes = std::max<std::uintmax_t>(minBytes, kAnalysedFrames * kBytesPerFrame);
    std::vector<std::int16_t> samples;
    if (!eventually([&] { return bytesWritten() >= minBytes; }))
        return samples;
    std::ifstream in(m_path, std::ios::binary);
    auto wholeFrames = bytesWritten() / kBytesPerFrame;
    in.seekg(static_cast<std::streamoff>((wholeFrames - kAnalysedFrames) * kBytesPerFrame));
    samples.resize(kAnalysedFrames * 2);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(kAnalysedFrames * kBytesPerFrame));
    return samples;
}

std::vector<std::int16_t> DiskAudio::nextTail(double seconds) const
{
    return tailOnceItHolds(bytesWritten() + static_cast<std::uintmax_t>(seconds * kDiskAudioBytesPerSecond));
}

double tonePower(std::span<const std::int16_t> samples, double frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kDiskAudioRate);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

} // namespace sonavell::e2e
