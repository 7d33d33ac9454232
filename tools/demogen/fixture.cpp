#include "demogen/fixture.h"

#include <cmath>

#include "demogen/cover.h"
#include "demogen/synth.h"
#include "demogen/vorbis_encoder.h"
#include "zevracore/package_writer.h"

namespace sonavell::demogen {

std::string fixtureStemName(int level, int alternative) { return fmt::format("L{}S{}.ogg", level, alternative); }

double fixtureStemFrequency(int level, int alternative)
{
    // Whole-tone steps from A3: far enough apart to tell stems apart in a
    // short spectrum, all well inside every sample rate's band.
    return 220.0 * std::pow(2.0, (level * 4 + alternative) * 2.0 / 12.0);
}

ErrorOr<Fixture> makeFixturePackage(const std::filesystem::path& dir, const std::string& trackId, const FixtureSpec& spec)
{
    if (spec.signature.empty() || spec.signature[0] < 1)
        return fail("fixture: the signature needs a beat count of at least 1");
    Fixture fixture;
    zevracore::Config& config = fixture.config;
    config.TrackID = trackId;
    config.Version = 1;
    config.TrackName = spec.trackName;
    config.TrackAuthor = spec.trackAuthor;
    config.TrackGenre = spec.trackGenre;
    config.TrackDescription = "generated at test time";
    config.Tempo = spec.tempo;
    config.TransitionBar = spec.transitionBar;
    config.Signature = spec.signature;

    SongSpec song;
    song.tempo = spec.tempo;
    song.beatsPerBar = static_cast<int>(spec.signature[0]);
    song.bars = static_cast<int>(std::max<int64_t>(spec.transitionBar, 1));
    song.sampleRate = spec.sampleRate;
    song.channels = spec.channels;
    song.seed = spec.seed;

    for (size_t level = 0; level < spec.stemsPerLevel.size(); ++level) {
        auto& names = config.FileNamesSorted.emplace_back();
        auto& files = fixture.audio.emplace_back();
        for (int alternative = 0; alternative < spec.stemsPerLevel[level]; ++alternative) {
            std::string name = fixtureStemName(static_cast<int>(level), alternative);
            names.push_back(name);
            if (spec.missingFromAudio.contains(name))
                continue;
            auto length = spec.secondsByStem.find(name);
            double seconds = length != spec.secondsByStem.end() ? length->second : spec.secondsPerStem;
            std::vector<float> pcm;
            if (spec.content == StemContent::Music) {
                pcm = renderStem(song, static_cast<int>(level), alternative);
                auto wanted = static_cast<size_t>(std::llround(seconds * spec.sampleRate)) * static_cast<size_t>(spec.channels);
                if (seconds > 0)
                    pcm.resize(wanted); // trims, or pads with silence
            } else {
                pcm = renderTone(fixtureStemFrequency(static_cast<int>(level), alternative) * spec.frequencyFactor, seconds, spec.sampleRate,
                    spec.channels);
            }
            auto ogg = encodeVorbis(pcm, {.sampleRate = spec.sampleRate, .channels = spec.channels, .quality = spec.quality});
            if (!ogg)
                return fail(Error::wrap("fixture: {}", ogg.error()));
            files.push_back({name, std::move(*ogg)});
        }
    }
    if (spec.withCover)
        fixture.cover = TRY(makeCoverJpeg({.width = 64, .height = 64, .seed = spec.seed, .base = spec.coverBase}));

    fixture.path = dir / (trackId + ".zevra");
    TRY(zevracore::writePackage(fixture.path, config, fixture.cover, fixture.audio));
    return fixture;
}

} // namespace sonavell::demogen
