#pragma once

#include <ebur128.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace service {

// EBU R128 integrated loudness and loudness range of interleaved float audio handed over in pieces.
// libebur128 applies the standard's K-weighting and channel weights; it is asked only for the energy
// of each 100 ms, the unit every block of the standard is made of, and the 400 ms and 3 s blocks
// and their gates are formed here from those energies, with the library's own block timing and
// gating rules. Left to form the blocks itself, the library sums every sample seven times (four
// overlapping 400 ms blocks, three overlapping 3 s ones), which costs as much as its filter.
class LoudnessMeter
{
public:
    LoudnessMeter(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    bool ready() const { return m_state != nullptr; }

    void feed(const float* frames, std::size_t count);

    // Gated loudness in LUFS; nothing when no 400 ms block is above the absolute gate (silence, or
    // less than 400 ms of sound).
    std::optional<double> integratedLufs() const;
    // The spread of the gated 3 s loudness, 10th to 95th percentile, in LU; 0 when there is none.
    double rangeLu() const;

private:
    ebur128_state* m_state = nullptr;
    std::size_t m_channels;
    std::size_t m_framesPer100ms;
    std::size_t m_framesInPart = 0;     // of the 100 ms being heard now
    std::vector<double> m_partEnergies; // mean square of the K-weighted sound of each whole 100 ms
};

} // namespace service
