// Writes one test package for tests that cannot link the fixture library
// (the end-to-end tests drive the real executable):
//
//   app_playback_fixture_writer DIR TRACK_ID TEMPO LEVELS [MISSING_STEM]
//
// LEVELS one-stem levels of pure tones (demogen::fixtureStemFrequency), two
// seconds each; MISSING_STEM is listed in the configuration but left out of
// the audio section.

#include "demogen/fixture.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: app_playback_fixture_writer DIR TRACK_ID TEMPO LEVELS [MISSING_STEM]\n");
        return 2;
    }
    sonavell::demogen::FixtureSpec spec;
    spec.tempo = std::stoll(argv[3]);
    spec.stemsPerLevel.assign(static_cast<std::size_t>(std::stoi(argv[4])), 1);
    spec.secondsPerStem = 2.0;
    if (argc == 6)
        spec.missingFromAudio = {argv[5]};
    auto made = sonavell::demogen::makeFixturePackage(argv[1], argv[2], spec);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().message().c_str());
        return 1;
    }
    std::printf("%s\n", made->path.c_str());
    return 0;
}
