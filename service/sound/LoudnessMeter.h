#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace service {

// EBU R128 integrated loudness and loudness range (ITU-R BS.1770-4, EBU Tech 3342) of interleaved
// float audio of one or two channels, handed over in pieces. Both channels weigh 1, as the front
// channels do in the standard.
//
// The K-weighting is done here rather than by libebur128, which keeps its filter state in memory
// and sums every sample seven times over to form its overlapping blocks: together that cost more
// than decoding the song. Here both channels run through the filter side by side in registers, only
// the energy of each 100 ms is kept, and the 400 ms and 3 s blocks are formed from those with
// libebur128's timing and gates, so the results are the library's (the tests hold them to it).
class LoudnessMeter
{
public:
    LoudnessMeter(int channels, int sampleRate);

    // False for more than two channels or no sample rate.
    bool ready() const { return m_ready; }

    void feed(const float* frames, std::size_t count);

    // Gated loudness in LUFS; nothing when no 400 ms block is above the absolute gate (silence, or
    // less than 400 ms of sound).
    std::optional<double> integratedLufs() const;
    // The spread of the gated 3 s loudness, 10th to 95th percentile, in LU; 0 when there is none.
    double rangeLu() const;

    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

private:
    void filter(const float* frames, std::size_t count);

    bool m_ready;
    std::size_t m_channels;
    std::size_t m_framesPer100ms;
    Biquad m_shelf{};    // the head's high-frequency boost
    Biquad m_highPass{}; // the revised low-frequency B-curve
    // Transposed direct form II state of each stage, [stage variable][channel].
    double m_shelfState[2][2] = {};
    double m_highPassState[2][2] = {};
    double m_partSum[2] = {}; // squares of the K-weighted 100 ms being heard now
    std::size_t m_framesInPart = 0;
    std::vector<double> m_partEnergies; // mean square of each whole 100 ms, channels summed
};

} // namespace service
