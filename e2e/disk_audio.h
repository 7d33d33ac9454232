#pragma once
// The app's mix written to a file by SDL's disk driver, in real time, so a
// test can tell what a listener would hear. The app inherits the driver's
// settings through the environment, so make this before starting the app:
//
//     DiskAudio audio;                                    // then AppSession::start()
//     auto heard = audio.nextTail(2.0);                   // two more seconds written
//     EXPECT_GT(tonePower(heard, 440), 10 * tonePower(heard, 220));
//
// Thread contract: the test thread; one at a time per process (it sets
// process-wide environment variables and clears them when destroyed).

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace sonavell::e2e {

// The disk driver writes 44.1 kHz stereo of 16-bit samples.
inline constexpr int kDiskAudioRate = 44100;
inline constexpr std::uintmax_t kDiskAudioBytesPerSecond = kDiskAudioRate * 2 * 2;

class DiskAudio {
public:
    DiskAudio();
    ~DiskAudio();
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Bytes written so far; 0 before the app opened its output.
    std::uintmax_t bytesWritten() const;
    // The last few thousand frames (interleaved stereo) once the file holds
    // `minBytes`; empty when it never does within the harness's time-out.
    std::vector<std::int16_t> tailOnceItHolds(std::uintmax_t minBytes) const;
    // The last frames after `seconds` more of output than there is now.
    std::vector<std::int16_t> nextTail(double seconds) const;

private:
    std::filesystem::path m_path;
};

// Goertzel power of one frequency in the left channel of interleaved stereo.
double tonePower(std::span<const std::int16_t> samples, double frequency);

} // namespace sonavell::e2e
