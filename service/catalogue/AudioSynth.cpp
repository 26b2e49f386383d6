/*
 * Renders a short stereo tune from a seed as interleaved left and right 16-bit samples. The seed
 * fixes scale, progression, root, tempo, waveform and pan, and seeds NoteRandom, which builds a
 * four-bar melody, varies its repeats and supplies tick noise, so a seed always yields the same
 * samples. Everything is summed in double buffers, then normalised, faded and converted.
 */
#include "service/catalogue/AudioSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace service {

namespace {

constexpr std::array<std::array<int, 7>, 7> kScales = {{
    {0, 2, 4, 5, 7, 9, 11}, // major
    {0, 2, 3, 5, 7, 8, 10}, // natural minor
    {0, 2, 3, 5, 7, 9, 10}, // dorian
    {0, 2, 4, 6, 7, 9, 11}, // lydian
    {0, 1, 3, 5, 7, 8, 10}, // phrygian
    {0, 2, 4, 5, 7, 9, 10}, // mixolydian
    {0, 2, 3, 5, 7, 8, 11}, // harmonic minor
}};

constexpr std::array<std::array<int, 4>, 4> kProgressions = {
    {{0, 5, 3, 4}, {0, 3, 4, 0}, {0, 4, 5, 3}, {5, 3, 0, 4}}};

// A small generator of our own so that the notes do not depend on the standard library's
// distributions, which differ between implementations.
class NoteRandom
{
public:
    // Xorshift steps with shifts 13, 17 and 5; the constructor spreads the seed over the state.
    explicit NoteRandom(std::uint32_t seed) : m_state(seed * 2654435761u + 0x9e3779b9u) {}
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint32_t>(limit)); }
    double unit() { return (next() & 0xffffff) / double(0x1000000); }

private:
    std::uint32_t m_state;
};

// While the phrase is built, start and length count beats and midi holds a scale degree; render
// converts them to seconds and a MIDI note before addNote.
struct Note
{
    double start;  // seconds
    double length; // seconds
    double midi;
    double level;
};

double frequency(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

int scaleNote(const std::array<int, 7>& scale, int root, int degree)
{
    // Floor division for negative degrees: degree −1 gives octave −1 and step 6, the top scale
    // note an octave down; degree 9 gives octave 1, step 2.
    const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
    const int step = degree - octave * 7;
    return root + 12 * octave + scale[static_cast<std::size_t>(step)];
}

double envelope(double t, double length)
{
    // Rises over 10 ms, falls over 80 ms to 0.7, holds, then fades linearly over the last 60 ms; a
    // note shorter than 60 ms fades from its start.
    constexpr double attack = 0.01, decay = 0.08, sustain = 0.7, release = 0.06;
    double level = t < attack           ? t / attack
                   : t < attack + decay ? 1.0 - (1.0 - sustain) * (t - attack) / decay
                                        : sustain;
    if (t > length - release)
        level *= std::max(0.0, (length - t) / release);
    return level;
}

double wave(int shape, double phase)
{
    const double s = std::sin(phase);
    switch (shape) {
    case 0:
        return s;
    case 1: // a soft square: the first three odd harmonics
        return 0.8 * (s + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5);
    default: // a triangle from its odd harmonics
        return 0.9 * (s - std::sin(3 * phase) / 9 + std::sin(5 * phase) / 25);
    }
}

void addNote(std::vector<double>& left, std::vector<double>& right, const Note& note, int shape, double pan)
{
    const auto first = static_cast<std::size_t>(note.start * AudioSynth::kSampleRate);
    const auto count = static_cast<std::size_t>(note.length * AudioSynth::kSampleRate);
    const double step = 2 * std::numbers::pi * frequency(note.midi) / AudioSynth::kSampleRate;
    // Equal-power pan: pan 0 gives each side level × 0.707, pan −1 puts everything left; samples
    // past the buffer end are dropped.
    const double leftGain = note.level * std::sqrt((1 - pan) / 2),
                 rightGain = note.level * std::sqrt((1 + pan) / 2);
    for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
        const double t = static_cast<double>(i) / AudioSynth::kSampleRate;
        const double value = wave(shape, step * static_cast<double>(i)) * envelope(t, note.length);
        left[first + i] += value * leftGain;
        right[first + i] += value * rightGain;
    }
}

void addTick(std::vector<double>& left, std::vector<double>& right, double start, double level,
             NoteRandom& noise)
{
    const auto first = static_cast<std::size_t>(start * AudioSynth::kSampleRate);
    // A 25th of a second of noise with a cubic fade; it draws from the shared generator, so moving
    // the tick calls before the melody would change every seed's tune.
    const std::size_t count = AudioSynth::kSampleRate / 25;
    for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
        const double fade = 1.0 - static_cast<double>(i) / count;
        const double value = (noise.unit() * 2 - 1) * level * fade * fade * fade;
        left[first + i] += value;
        right[first + i] += value;
    }
}

} // namespace

std::vector<std::int16_t> AudioSynth::render(std::uint32_t seed, int seconds)
{
    NoteRandom random(seed);
    const auto& scale = kScales[seed % kScales.size()];
    const auto& progression = kProgressions[(seed / 7) % kProgressions.size()];
    // Root is MIDI 50 to 61, tempo 84 to 143 BPM, pan −0.6 to 0.6 in steps of 0.12.
    const int root = 50 + static_cast<int>((seed * 5) % 12);
    const double beat = 60.0 / (84 + static_cast<int>((seed * 13) % 60));
    const int shape = static_cast<int>(seed % 3);
    const double pan = -0.6 + 1.2 * static_cast<double>((seed * 37) % 11) / 10.0;
    const double total = seconds;

    const auto sampleCount = static_cast<std::size_t>(seconds) * kSampleRate;
    std::vector<double> left(sampleCount), right(sampleCount);

    // A four-bar phrase, repeated with its last bar made anew each time, over a bass line that walks
    // the progression one chord a bar.
    constexpr std::array<double, 5> lengths = {0.5, 1, 1, 0.5, 2};
    std::vector<Note> phrase;
    // Degrees start an octave above the root and stay within 2 to 13; the last note is cut to end
    // at beat 16, and one note in ten becomes a rest.
    int degree = 7 + random.below(3);
    for (double at = 0; at < 16;) {
        const double length = std::min(lengths[static_cast<std::size_t>(random.below(5))], 16 - at);
        if (random.below(10) != 0)
            phrase.push_back({at, length, static_cast<double>(degree), 0.32});
        degree = std::clamp(degree + random.below(5) - 2, 2, 13);
        at += length;
    }
    for (double phraseStart = 0; phraseStart * beat < total; phraseStart += 16) {
        for (const Note& note : phrase) {
            Note played = note;
            // From the second pass, each note of the last bar has an even chance of moving up to
            // two degrees, applied before scaleNote.
            if (phraseStart > 0 && note.start >= 12 && random.below(2) == 0)
                played.midi += random.below(5) - 2;
            played.midi = scaleNote(scale, root, static_cast<int>(played.midi));
            played.start = (phraseStart + note.start) * beat;
            played.length = note.length * beat;
            if (played.start < total)
                addNote(left, right, played, shape, pan);
        }
    }
    for (int bar = 0; bar * 4 * beat < total; ++bar) {
        const int chord = progression[static_cast<std::size_t>(bar % 4)];
        // Bass two octaves down: the chord's root on beat one and its fifth on beat three, each
        // held two beats, as sines panned a third opposite the melody.
        addNote(left, right, {bar * 4 * beat, 2 * beat, double(scaleNote(scale, root - 24, chord)), 0.35}, 0,
                -pan / 3);
        addNote(left, right,
                {(bar * 4 + 2) * beat, 2 * beat, double(scaleNote(scale, root - 24, chord + 4)), 0.3}, 0,
                -pan / 3);
        for (int b = 0; b < 4; ++b)
            addTick(left, right, (bar * 4 + b) * beat, b % 2 == 0 ? 0.12 : 0.06, random);
    }

    // A peak above zero keeps silence from dividing by zero; the gain scales the loudest sample to
    // 0.8 of full range, 26214.
    double peak = 1e-9;
    for (std::size_t i = 0; i < sampleCount; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    const double gain = 0.8 / peak;
    const double fade = 0.3 * kSampleRate;
    std::vector<std::int16_t> samples(sampleCount * kChannels);
    for (std::size_t i = 0; i < sampleCount; ++i) {
        // Linear fades over 0.3 s at both ends; zero seconds gives empty buffers and an empty
        // result.
        const double edge =
            std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(sampleCount - i) / fade});
        samples[2 * i] = static_cast<std::int16_t>(std::lround(left[i] * gain * edge * 32767));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(right[i] * gain * edge * 32767));
    }
    return samples;
}

} // namespace service
