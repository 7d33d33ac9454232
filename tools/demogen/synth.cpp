#include "demogen/synth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace sonavell::demogen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMasterGain = 0.9;

double noteHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// A stereo accumulation buffer that wraps around, so note tails that run
// past the loop's end sound at its start and the loop is seamless.
class LoopBuffer {
public:
    explicit LoopBuffer(int64_t frames) : m_left(static_cast<size_t>(frames)), m_right(static_cast<size_t>(frames)) {}

    int64_t frames() const { return static_cast<int64_t>(m_left.size()); }

    void add(int64_t frame, double sample, double pan)
    {
        auto i = static_cast<size_t>(((frame % frames()) + frames()) % frames());
        // Constant-power pan, pan in [-1, 1].
        double angle = (pan + 1.0) * kPi / 4.0;
        m_left[i] += sample * std::cos(angle);
        m_right[i] += sample * std::sin(angle);
    }

    std::vector<float> finish(int channels) const
    {
        std::vector<float> out(m_left.size() * static_cast<size_t>(channels));
        for (size_t i = 0; i < m_left.size(); ++i) {
            double l = std::tanh(m_left[i] * kMasterGain);
            double r = std::tanh(m_right[i] * kMasterGain);
            if (channels == 1) {
                out[i] = static_cast<float>(0.5 * (l + r));
            } else {
                out[2 * i] = static_cast<float>(l);
                out[2 * i + 1] = static_cast<float>(r);
            }
        }
        return out;
    }

private:
    std::vector<double> m_left;
    std::vector<double> m_right;
};

struct Context {
    const SongSpec& song;
    LoopBuffer& buffer;
    double framesPerBeat;
    std::mt19937& random;

    int64_t at(double beat) const { return static_cast<int64_t>(std::llround(beat * framesPerBeat)); }
    double rate() const { return song.sampleRate; }
};

// Scale degrees (0-based) in semitones.
const int kMajorSteps[] = {0, 2, 4, 5, 7, 9, 11};
const int kMinorSteps[] = {0, 2, 3, 5, 7, 8, 10};

int degreeToSemitones(Scale scale, int degree)
{
    const int* steps = scale == Scale::Major ? kMajorSteps : kMinorSteps;
    int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    int index = degree - octave * 7;
    return octave * 12 + steps[index];
}

// Chord roots as scale degrees, one per bar: I V vi IV in major, i VI III VII
// in minor.
int chordDegree(const SongSpec& song, int bar)
{
    static const int major[] = {0, 4, 5, 3};
    static const int minor[] = {0, 5, 2, 6};
    return (song.scale == Scale::Major ? major : minor)[bar % 4];
}

std::vector<int> chordNotes(const SongSpec& song, int bar, int octaveShift)
{
    int degree = chordDegree(song, bar);
    std::vector<int> notes;
    for (int step : {0, 2, 4})
        notes.push_back(song.rootNote + 12 * octaveShift + degreeToSemitones(song.scale, degree + step));
    return notes;
}

void kick(Context& c, double beat, double gain)
{
    int64_t start = c.at(beat);
    int64_t length = static_cast<int64_t>(0.35 * c.rate());
    double phase = 0;
    for (int64_t i = 0; i < length; ++i) {
        double t = i / c.rate();
        double freq = 45.0 + 90.0 * std::exp(-t * 30.0);
        phase += 2 * kPi * freq / c.rate();
        c.buffer.add(start + i, gain * std::sin(phase) * std::exp(-t * 9.0), 0.0);
    }
}

void snare(Context& c, double beat, double gain)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    int64_t start = c.at(beat);
    int64_t length = static_cast<int64_t>(0.2 * c.rate());
    double low = 0;
    for (int64_t i = 0; i < length; ++i) {
        double t = i / c.rate();
        double n = noise(c.random);
        low += 0.3 * (n - low);
        double body = std::sin(2 * kPi * 190.0 * t) * std::exp(-t * 30.0);
        c.buffer.add(start + i, gain * ((n - low) * 0.6 * std::exp(-t * 18.0) + 0.5 * body), 0.1);
    }
}

void hat(Context& c, double beat, double gain, double pan)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    int64_t start = c.at(beat);
    int64_t length = static_cast<int64_t>(0.05 * c.rate());
    double low = 0;
    for (int64_t i = 0; i < length; ++i) {
        double t = i / c.rate();
        double n = noise(c.random);
        low += 0.5 * (n - low);
        c.buffer.add(start + i, gain * (n - low) * std::exp(-t * 70.0), pan);
    }
}

// A plucked or sustained tone: a few harmonics under an attack/decay shape.
// The oscillator turns by a fixed rotation per sample and the decays are
// fixed factors per sample, so the inner loop needs no sin or exp calls.
void tone(Context& c, double beat, double beats, double midi, double gain, double pan, double attack, double brightness)
{
    int64_t start = c.at(beat);
    double seconds = beats * c.framesPerBeat / c.rate();
    int64_t held = static_cast<int64_t>(seconds * c.rate());
    int64_t length = static_cast<int64_t>((seconds + 0.15) * c.rate());
    double step = 2 * kPi * noteHz(midi) / c.rate();
    double rotateCos = std::cos(step), rotateSin = std::sin(step);
    double x = 1.0, y = 0.0; // cos and sin of the phase
    double body = 1.0;
    double bodyDecay = std::exp(-(1.0 / std::max(seconds, 0.05)) * 0.8 / c.rate());
    double release = 1.0;
    double releaseDecay = std::exp(-30.0 / c.rate());
    double attackStep = 1.0 / (attack * c.rate());
    for (int64_t i = 0; i < length; ++i) {
        double rise = std::min(1.0, static_cast<double>(i) * attackStep);
        if (i >= held)
            release *= releaseDecay;
        // sin 2p = 2 sin p cos p, sin 3p = sin p (3 - 4 sin^2 p)
        double s = y + brightness * 0.5 * (2 * y * x) + brightness * 0.25 * y * (3 - 4 * y * y);
        c.buffer.add(start + i, gain * rise * body * release * s, pan);
        body *= bodyDecay;
        double nx = x * rotateCos - y * rotateSin;
        y = y * rotateCos + x * rotateSin;
        x = nx;
    }
}

void pad(Context& c, int alternative)
{
    for (int bar = 0; bar < c.song.bars; ++bar) {
        auto notes = chordNotes(c.song, bar, 1);
        if (alternative % 2 == 1)
            notes[0] += 12; // first inversion
        double beat = bar * c.song.beatsPerBar;
        for (size_t v = 0; v < notes.size(); ++v) {
            double pan = -0.4 + 0.4 * static_cast<double>(v);
            tone(c, beat, c.song.beatsPerBar, notes[v], 0.12, pan, 0.08, 0.3);
            tone(c, beat, c.song.beatsPerBar, notes[v] + 0.07, 0.06, -pan, 0.08, 0.0); // slight detune
        }
    }
}

void bass(Context& c, int alternative)
{
    for (int bar = 0; bar < c.song.bars; ++bar) {
        int root = c.song.rootNote + degreeToSemitones(c.song.scale, chordDegree(c.song, bar));
        for (int eighth = 0; eighth < c.song.beatsPerBar * 2; ++eighth) {
            bool play = eighth % 2 == 0 || (alternative % 2 == 1 && eighth % 4 == 3);
            if (!play)
                continue;
            int note = root + (alternative >= 2 && eighth % 4 == 2 ? 12 : 0);
            tone(c, bar * c.song.beatsPerBar + eighth * 0.5, 0.45, note, 0.35, 0.0, 0.005, 0.8);
        }
    }
}

void drums(Context& c, int alternative, bool busy)
{
    const int beats = c.song.beatsPerBar;
    for (int bar = 0; bar < c.song.bars; ++bar) {
        double base = bar * beats;
        for (int beat = 0; beat < beats; ++beat) {
            bool downbeat = beat == 0;
            bool backbeat = beats == 3 ? beat > 0 : beat % 2 == 1;
            if (downbeat || (beats != 3 && beat == 2 && alternative % 2 == 0))
                kick(c, base + beat, 0.9);
            if (alternative % 2 == 1 && beat == beats - 1)
                kick(c, base + beat + 0.5, 0.6);
            if (backbeat)
                snare(c, base + beat, beats == 3 ? 0.35 : 0.5);
            if (busy && beat == beats - 1 && bar % 2 == 1)
                snare(c, base + beat + 0.75, 0.3);
        }
    }
}

void hats(Context& c, bool sixteenths)
{
    double step = sixteenths ? 0.25 : 0.5;
    int perBar = static_cast<int>(c.song.beatsPerBar / step);
    for (int bar = 0; bar < c.song.bars; ++bar)
        for (int i = 0; i < perBar; ++i)
            hat(c, bar * c.song.beatsPerBar + i * step, i % 2 == 0 ? 0.18 : 0.1, 0.35);
}

void lead(Context& c, int alternative)
{
    std::mt19937 random(c.song.seed * 31u + static_cast<uint32_t>(alternative) * 7919u);
    std::uniform_int_distribution<int> pick(0, 4);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    static const int pentatonicMajor[] = {0, 2, 4, 7, 9};
    static const int pentatonicMinor[] = {0, 3, 5, 7, 10};
    const int* scale = c.song.scale == Scale::Major ? pentatonicMajor : pentatonicMinor;
    // A two-bar phrase played over every pair of bars, so the lead repeats
    // like a hook instead of wandering.
    const int phraseEighths = c.song.beatsPerBar * 4;
    std::vector<int> phrase(static_cast<size_t>(phraseEighths), -1);
    for (int i = 0; i < phraseEighths; ++i)
        if (i == 0 || chance(random) < 0.55)
            phrase[static_cast<size_t>(i)] = scale[pick(random)] + (chance(random) < 0.3 ? 12 : 0);
    for (int bar = 0; bar < c.song.bars; bar += 2)
        for (int i = 0; i < phraseEighths; ++i) {
            int interval = phrase[static_cast<size_t>(i)];
            if (interval < 0 || bar * c.song.beatsPerBar * 2 + i >= c.song.bars * c.song.beatsPerBar * 2)
                continue;
            tone(c, bar * c.song.beatsPerBar + i * 0.5, 0.4, c.song.rootNote + 24 + interval, 0.22, -0.3, 0.01, 0.5);
        }
}

void arpeggio(Context& c)
{
    for (int bar = 0; bar < c.song.bars; ++bar) {
        auto notes = chordNotes(c.song, bar, 2);
        notes.push_back(notes[0] + 12);
        for (int i = 0; i < c.song.beatsPerBar * 4; ++i)
            tone(c, bar * c.song.beatsPerBar + i * 0.25, 0.2, notes[static_cast<size_t>(i) % notes.size()], 0.11,
                0.5, 0.003, 0.2);
    }
}

} // namespace

int64_t loopFrames(const SongSpec& song)
{
    double framesPerBeat = 60.0 * song.sampleRate / static_cast<double>(std::max<int64_t>(song.tempo, 1));
    return std::max<int64_t>(1, std::llround(framesPerBeat * song.beatsPerBar * song.bars));
}

std::vector<float> renderStem(const SongSpec& song, int level, int alternative)
{
    LoopBuffer buffer(loopFrames(song));
    std::mt19937 random(song.seed * 1000u + static_cast<uint32_t>(level) * 17u + static_cast<uint32_t>(alternative));
    Context c {song, buffer, 60.0 * song.sampleRate / static_cast<double>(std::max<int64_t>(song.tempo, 1)), random};
    pad(c, alternative);
    if (level >= 1) {
        bass(c, alternative);
        drums(c, alternative, level >= 4);
    }
    if (level >= 2) {
        hats(c, level >= 4);
        lead(c, alternative);
    }
    if (level >= 3)
        arpeggio(c);
    return buffer.finish(song.channels);
}

std::vector<float> renderArrangement(const SongSpec& song, std::span<const int> levels)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(loopFrames(song)) * static_cast<size_t>(song.channels) * levels.size());
    for (int level : levels) {
        auto loop = renderStem(song, level, 0);
        out.insert(out.end(), loop.begin(), loop.end());
    }
    return out;
}

std::vector<float> renderTone(double frequencyHz, double seconds, int sampleRate, int channels, float amplitude)
{
    auto frames = static_cast<size_t>(std::max(0.0, std::round(seconds * sampleRate)));
    std::vector<float> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        auto s = static_cast<float>(amplitude * std::sin(2 * kPi * frequencyHz * static_cast<double>(i) / sampleRate));
        for (int ch = 0; ch < channels; ++ch)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] = s;
    }
    return out;
}

} // namespace sonavell::demogen
