#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace service {

// How a song sounds, as the analysis of its audio found it.
struct SongSound
{
    std::optional<double> tempoBpm;     // none for silence, very short files and sounds without a beat
    std::optional<double> loudnessLufs; // integrated loudness; none for silence
    double loudnessRangeLu = 0;
    double brightness = 0; // share of the energy above 3 kHz, 0 to 1

    // The level the service evens songs out to.
    static constexpr double kTargetLufs = -18;

    // The gain in dB that brings the song to the target, clamped and rounded to 0.1 dB; none when
    // its loudness is unknown.
    std::optional<double> trackGainDb() const;

    // The traits a listener reads in an explanation: "a tempo around 124 BPM", "a quiet, dynamic sound".
    std::vector<std::string> traits() const;

    // The sound as numbers that compare without a logarithm, NaN for what the analysis could not find.
    struct Measures
    {
        double tempoOctaves = 0; // log2 of the tempo
        double loudnessLufs = 0;
        double brightness = 0;
    };
    Measures measures() const;

    // Many songs' measures, one column each, all of one length.
    struct MeasureColumns
    {
        std::vector<double> tempoOctaves;
        std::vector<double> loudnessLufs;
        std::vector<double> brightness;

        void push_back(const Measures& measures);
        std::size_t size() const { return brightness.size(); }
    };

    // How alike two songs sound, 0 to 1; 0.5 for a trait either of them lacks.
    static double likeness(const SongSound& a, const SongSound& b);
    static double likeness(const Measures& a, const Measures& b);
    // One seed against many songs: adds scale times the likeness of song i to weights[positions[i]].
    static void addLikenesses(const Measures& seed, const MeasureColumns& songs,
                              std::span<const std::size_t> positions, double scale,
                              std::span<double> weights);
};

} // namespace service
