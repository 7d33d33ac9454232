#include "demogen/catalogue.h"

#include <algorithm>
#include <array>
#include <random>

#include <fmt/format.h>

namespace sonavell::demogen {
namespace {

struct GenreProfile {
    const char* name;
    int64_t slowest, fastest;
    bool waltzes; // some of its tracks are in 3/4
    const char* noun; // how a description calls one of its tracks
};

// Tempos follow each style's usual range; Ambient keeps the slow class and
// Drum n Bass the fast one populated.
constexpr GenreProfile kGenres[] = {
    {"Pop", 96, 124, false, "pop song"},
    {"Drum n Bass", 168, 175, false, "drum and bass roller"},
    {"Ambient", 60, 68, true, "ambient piece"},
    {"Lofi Hip Hop", 70, 88, true, "lofi beat"},
    {"Hip Hop", 84, 98, false, "hip hop beat"},
    {"Electronica", 105, 128, true, "electronica sketch"},
    {"Orchestra", 62, 100, true, "orchestral cue"},
    {"House", 120, 126, false, "house groove"},
    {"Techno & Trance", 128, 142, false, "trance build"},
    {"Tropical House", 100, 112, false, "tropical house tune"},
    {"Tokyo Night Pop", 104, 118, false, "city-pop tune"},
    {"Drill", 140, 146, false, "drill beat"},
    {"Jersey Club", 130, 145, false, "club bounce"},
    {"Funk", 100, 116, false, "funk jam"},
    {"Rock", 110, 165, false, "rock tune"},
    {"World", 88, 120, true, "folk-flavoured groove"},
    {"Soundtrack", 60, 96, true, "soundtrack cue"},
};
constexpr int kGenreCount = static_cast<int>(std::size(kGenres));

constexpr const char* kAdjectives[] = {"Copper", "Paper", "Quiet", "Saffron", "Tidal", "Cobalt", "Hollow", "Amber",
    "Marble", "Woollen", "Sunken", "Distant", "Folded", "Brass", "Slow", "Pale", "Lamplit", "Salt", "Cedar",
    "Juniper", "Chalk", "Harbour", "Clockwork", "Thistle"};
constexpr const char* kNouns[] = {"Satellites", "Orchard", "Stairwell", "Ferry", "Postcards", "Transistor",
    "Tramlines", "Greenhouse", "Static", "Atlas", "Compass", "Bicycles", "Window", "Tide", "Meadow", "Skyline",
    "Kettle", "Rooftops", "Signal", "Avenue", "Lanterns", "Mirrors", "Pylons", "Lagoon", "Switchboard"};
constexpr int kNameCount = static_cast<int>(std::size(kAdjectives) * std::size(kNouns));

constexpr const char* kAuthors[] = {"Mira Okonde", "Lio Varga", "Tessel & Wren", "Juno Halvorsen", "Ada Kestrel",
    "Pim van Ostade", "Noor Castellan", "The Lamplight Society", "Kofi Marsh", "Elin Sørby", "Rafa Quintal",
    "Saoirse Delane", "Yuna Arakawa", "Otto Lindqvist", "Bea Moreau", "Cass Ferreira", "Dario Venn", "Ilse Brandt",
    "Tomas Ruel", "Ama Sefa", "Priya Mehrotra", "Lucan Grey", "Maren Holt", "Nico Albescu", "Femi Adeyo",
    "Sol Ibarra", "Vera Lintu", "Quentin Baskett", "Oona Reyes", "Paper Lantern Club", "Northbound Tram",
    "Cinder & Sage", "The Quiet Cartographers", "Kite Assembly", "Marlow Finch", "Esme Harrow", "Tamsin Oduya",
    "Idris Calloway", "Halcyon Static", "Wren Takeda"};

constexpr const char* kMoods[] = {"hazy", "bright", "restless", "warm", "brooding", "playful", "dreamy", "driving",
    "gentle", "wistful", "bold", "airy", "easygoing", "shimmering"};
constexpr const char* kDetails[] = {"that opens up with every level", "for long evenings at the desk",
    "with a bass line that takes its time", "built around a hook you will hum later",
    "that keeps a steady pulse for focused work", "with drums that arrive late and stay",
    "for the last stretch of a run", "that sounds like rain on a tram window",
    "with a melody that circles back to its start", "made for slow Sunday mornings",
    "that grows from a lone pad into a full band", "with a chorus that lifts the whole room"};
constexpr const char* kKeyNames[] = {"C", "C sharp", "D", "E flat", "E", "F", "F sharp", "G", "A flat", "A",
    "B flat", "B"};

// Where in its genre's tempo range the k-th track of a genre sits: both ends
// first, so two tracks of a genre already span its range.
constexpr double kTempoSpread[] = {0.0, 1.0, 0.5, 0.25, 0.75, 0.125, 0.625, 0.375, 0.875};

// The (adjective, noun) pair of every name, in an order that reads as random
// but never repeats within kNameCount tracks.
const std::vector<int>& nameOrder()
{
    static const std::vector<int> order = [] {
        std::vector<int> indices(kNameCount);
        for (int i = 0; i < kNameCount; ++i)
            indices[static_cast<size_t>(i)] = i;
        std::mt19937 random(20261215);
        // Fisher–Yates by hand: std::shuffle's result differs between
        // standard libraries, and the names must not.
        for (int i = kNameCount - 1; i > 0; --i)
            std::swap(indices[static_cast<size_t>(i)], indices[random() % static_cast<uint32_t>(i + 1)]);
        return indices;
    }();
    return order;
}

std::string trackName(int index)
{
    int pair = nameOrder()[static_cast<size_t>(index % kNameCount)];
    auto name = fmt::format("{} {}", kAdjectives[static_cast<size_t>(pair) / std::size(kNouns)],
        kNouns[static_cast<size_t>(pair) % std::size(kNouns)]);
    if (index >= kNameCount)
        name += fmt::format(" (Take {})", index / kNameCount + 1);
    return name;
}

// Moods and details step through their lists at strides prime to their
// lengths, so every one is used about equally often.
std::string describe(int index, const GenreProfile& genre, int rootNote, Scale scale)
{
    auto i = static_cast<size_t>(index);
    std::string mood = kMoods[(i * 5) % std::size(kMoods)];
    const char* article = std::string_view("aeiou").find(mood[0]) != std::string_view::npos ? "An" : "A";
    return fmt::format("{} {} {} in {} {} {}.", article, mood, genre.noun, kKeyNames[rootNote % 12],
        scale == Scale::Major ? "major" : "minor", kDetails[(i * 7 + i / std::size(kDetails)) % std::size(kDetails)]);
}

} // namespace

const std::vector<std::string>& catalogueGenres()
{
    static const std::vector<std::string> genres = [] {
        std::vector<std::string> names;
        for (const auto& genre : kGenres)
            names.emplace_back(genre.name);
        return names;
    }();
    return genres;
}

DemoTrack generatedTrack(int index, TrackSize size)
{
    index = std::clamp(index, 0, kMaxGeneratedTracks - 1);
    const GenreProfile& genre = kGenres[index % kGenreCount];
    const int round = index / kGenreCount; // how many tracks of this genre came before
    std::mt19937 random(7919u * static_cast<uint32_t>(index) + 104729u);

    SongSpec song;
    double spread = kTempoSpread[static_cast<size_t>(round) % std::size(kTempoSpread)];
    song.tempo = genre.slowest + std::llround(spread * static_cast<double>(genre.fastest - genre.slowest));
    song.beatsPerBar = genre.waltzes && round % 2 == 1 ? 3 : 4;
    // Eight bars only where they still make a short loop (about 11 s).
    song.bars = song.tempo >= 160 && song.beatsPerBar == 4 ? 8 : 4;
    // Mono at 22.05 kHz costs a quarter of what 44.1 kHz stereo costs to
    // make, which keeps a fresh catalogue within seconds; the player
    // converts both on the fly.
    song.sampleRate = 22050;
    song.channels = 1;
    song.rootNote = 38 + static_cast<int>(random() % 12);
    song.scale = random() % 2 == 0 ? Scale::Minor : Scale::Major;
    song.seed = 1000u + static_cast<uint32_t>(index);

    DemoTrack track;
    track.trackId = fmt::format("catalogue-{:03}", index + 1);
    track.name = trackName(index);
    track.genre = genre.name;
    track.description = describe(index, genre, song.rootNote, song.scale);
    track.song = song;
    track.transitionBar = song.bars;
    int levels = 2 + static_cast<int>(random() % 4);
    for (int level = 0; level < levels; ++level)
        track.stemsPerLevel.push_back(1 + static_cast<int>(random() % 3));
    // Every author once before any twice.
    track.author = kAuthors[(static_cast<size_t>(index) * 23) % std::size(kAuthors)];
    track.aiGenerated = index % 3 == 2;
    track.coverColour = paletteColour(static_cast<int>(demoTracks().size()) + index);
    track.quality = 0.0f;
    if (size == TrackSize::Small) {
        track.song.bars = 1;
        track.transitionBar = 1;
        track.stemsPerLevel = {1, 1};
    }
    return track;
}

std::vector<DemoTrack> catalogueTracks(int generated, TrackSize size)
{
    std::vector<DemoTrack> tracks = demoTracks();
    generated = std::clamp(generated, 0, kMaxGeneratedTracks);
    tracks.reserve(tracks.size() + static_cast<size_t>(generated));
    for (int i = 0; i < generated; ++i)
        tracks.push_back(generatedTrack(i, size));
    return tracks;
}

} // namespace sonavell::demogen
