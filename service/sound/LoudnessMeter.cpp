/*
 * K-weights interleaved float audio of one or two channels, keeps only the mean square of each
 * whole 100 ms part, and from those parts forms the overlapping 400 ms and 3 s blocks to compute
 * gated integrated loudness and loudness range. The constructor derives both filter stages for the
 * sample rate. feed cuts the input at part boundaries and hands each piece to filter, which
 * carries state and the running sum across calls. The two queries only read the list of parts, so
 * they can be asked between feeds, and a trailing part shorter than 100 ms never counts.
 */
#include "service/sound/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace service {

namespace {

// Blocks of the standard in 100 ms parts: 400 ms for the integrated loudness, one every 100 ms;
// 3 s for the range, one every second as libebur128 takes them.
constexpr std::size_t kGatingParts = 4;
constexpr std::size_t kShortTermParts = 30;
constexpr std::size_t kShortTermStep = 10;
// Blocks below -70 LUFS are dropped first, and the relative gates are set from the mean energy of
// the blocks that survive this one.
constexpr double kAbsoluteGateLufs = -70;
constexpr double kIntegratedRelativeGateLu = -10;
constexpr double kRangeRelativeGateLu = -20;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;

// Two channels in one SSE register: the two filters advance together for the cost of one.
using Pair = double __attribute__((vector_size(16)));

// The mean square that BS.1770 gives this loudness: 0 LUFS is -0.691 dB of full scale.
double energyOf(double lufs)
{
    // Example: energyOf(-70) = 10^(-69.309/10), about 1.17e-7.
    return std::pow(10.0, (lufs + 0.691) / 10);
}

// An energy ratio of lu loudness units.
double ratioOf(double lu)
{
    // ratioOf(-10) is 0.1 and ratioOf(-20) is 0.01, the factors applied to the mean gated energy.
    return std::pow(10.0, lu / 10);
}

// Inverse of energyOf, so an energy of 1 reads as -0.691 LUFS; callers pass only energies that
// passed a positive gate.
double lufsOf(double energy)
{
    return 10 * std::log10(energy) - 0.691;
}

// Mean of the count parts ending at index last inclusive, which needs last + 1 >= count; for
// example, last 3 and count 4 average parts 0 to 3. Parts all hold the same number of frames, so
// this equals the block's own mean square.
double meanEnergy(const std::vector<double>& parts, std::size_t last, std::size_t count)
{
    return std::accumulate(parts.begin() + static_cast<std::ptrdiff_t>(last + 1 - count),
                           parts.begin() + static_cast<std::ptrdiff_t>(last + 1), 0.0) /
           static_cast<double>(count);
}

// The two stages of the K-weighting for any sample rate, from the analog prototypes of the 48 kHz
// coefficients BS.1770 tabulates, as libebur128 derives them.
LoudnessMeter::Biquad shelfFor(double sampleRate)
{
    const double f0 = 1681.974450955533;
    const double gainDb = 3.999843853973347;
    const double q = 0.7071752369554196;
    const double k = std::tan(M_PI * f0 / sampleRate);
    const double vh = std::pow(10.0, gainDb / 20);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    // Every term is divided by a0, so the recursion in filter takes a0 as 1.
    return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

LoudnessMeter::Biquad highPassFor(double sampleRate)
{
    const double f0 = 38.13547087602444;
    const double q = 0.5003270373238773;
    const double k = std::tan(M_PI * f0 / sampleRate);
    const double a0 = 1 + k / q + k * k;
    // The numerator is the fixed 1, -2, 1 of a second-order high-pass; only the feedback terms
    // depend on the rate.
    return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

} // namespace

// The channel count is clamped even when not ready, and (rate + 5) / 10 rounds to the nearest
// frame: 44100 gives 4410, and 22050 gives 2205. The max with 10 keeps the part length at 1 or
// more.
LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : m_ready(channels >= 1 && channels <= 2 && sampleRate > 0),
      m_channels(static_cast<std::size_t>(std::clamp(channels, 1, 2))),
      // libebur128's rounding of the 100 ms, so that its blocks and ours hold the same samples.
      m_framesPer100ms(static_cast<std::size_t>(std::max(10, sampleRate) + 5) / 10)
{
    // An unready meter keeps zeroed coefficients, and feed ignores it, so its queries give nothing
    // and 0.
    if (!m_ready)
        return;
    m_shelf = shelfFor(sampleRate);
    m_highPass = highPassFor(sampleRate);
}

// count is in frames, not floats. Example at 4410 frames a part: with 4000 already heard, 1000
// more close the part after 410 and start the next with 590.
void LoudnessMeter::feed(const float* frames, std::size_t count)
{
    if (!m_ready)
        return;
    while (count > 0) {
        const std::size_t take = std::min(count, m_framesPer100ms - m_framesInPart);
        filter(frames, take);
        frames += take * m_channels;
        count -= take;
        m_framesInPart += take;
        if (m_framesInPart < m_framesPer100ms)
            continue;
        // Mean square per frame with both channels weighted 1; in mono the second sum stays 0.
        m_partEnergies.push_back((m_partSum[0] + m_partSum[1]) / static_cast<double>(m_framesPer100ms));
        m_partSum[0] = m_partSum[1] = 0;
        m_framesInPart = 0;
    }
}

// Transposed direct form II, the shelf feeding the high-pass. The state is loaded into vector
// registers once per call and stored back at the end, so pieces join without a seam.
void LoudnessMeter::filter(const float* frames, std::size_t count)
{
    const Biquad s = m_shelf;
    const Biquad h = m_highPass;
    Pair s1 = {m_shelfState[0][0], m_shelfState[0][1]};
    Pair s2 = {m_shelfState[1][0], m_shelfState[1][1]};
    Pair h1 = {m_highPassState[0][0], m_highPassState[0][1]};
    Pair h2 = {m_highPassState[1][0], m_highPassState[1][1]};
    Pair sum = {m_partSum[0], m_partSum[1]};
    const bool stereo = m_channels == 2;
    for (std::size_t i = 0; i < count; ++i) {
        // A mono channel runs beside a silent one, which stays silent.
        const Pair x = stereo ? Pair{frames[2 * i], frames[2 * i + 1]} : Pair{frames[i], 0};
        const Pair y = s.b0 * x + s1;
        s1 = s.b1 * x - s.a1 * y + s2;
        s2 = s.b2 * x - s.a2 * y;
        const Pair z = h.b0 * y + h1;
        h1 = h.b1 * y - h.a1 * z + h2;
        h2 = h.b2 * y - h.a2 * z;
        sum += z * z;
    }
    m_shelfState[0][0] = s1[0];
    m_shelfState[0][1] = s1[1];
    m_shelfState[1][0] = s2[0];
    m_shelfState[1][1] = s2[1];
    m_highPassState[0][0] = h1[0];
    m_highPassState[0][1] = h1[1];
    m_highPassState[1][0] = h2[0];
    m_highPassState[1][1] = h2[1];
    m_partSum[0] = sum[0];
    m_partSum[1] = sum[1];
}

// One 400 ms block ends at each part from the fourth on, so 10 parts give 7 blocks overlapping by
// 75 %. The mean of the survivors times 0.1 sets the relative gate, and the mean of the blocks at
// or above it is converted back to LUFS.
std::optional<double> LoudnessMeter::integratedLufs() const
{
    const double absoluteGate = energyOf(kAbsoluteGateLufs);
    std::vector<double> blocks;
    for (std::size_t last = kGatingParts - 1; last < m_partEnergies.size(); ++last) {
        const double energy = meanEnergy(m_partEnergies, last, kGatingParts);
        if (energy >= absoluteGate)
            blocks.push_back(energy);
    }
    if (blocks.empty())
        return std::nullopt;
    const double relativeGate = std::accumulate(blocks.begin(), blocks.end(), 0.0) /
                                static_cast<double>(blocks.size()) * ratioOf(kIntegratedRelativeGateLu);
    double sum = 0;
    std::size_t kept = 0;
    for (const double energy : blocks)
        if (energy >= relativeGate) {
            sum += energy;
            ++kept;
        }
    if (kept == 0)
        return std::nullopt;
    return lufsOf(sum / static_cast<double>(kept));
}

// One 3 s block every 10 parts: 60 parts give blocks ending at parts 29, 39, 49 and 59, and under
// 30 parts give none, hence 0.
double LoudnessMeter::rangeLu() const
{
    const double absoluteGate = energyOf(kAbsoluteGateLufs);
    std::vector<double> blocks;
    for (std::size_t last = kShortTermParts - 1; last < m_partEnergies.size(); last += kShortTermStep) {
        const double energy = meanEnergy(m_partEnergies, last, kShortTermParts);
        if (energy >= absoluteGate)
            blocks.push_back(energy);
    }
    if (blocks.empty())
        return 0;
    // Sorting lets lower_bound find the first block at the relative gate; everything from there on
    // is kept.
    std::sort(blocks.begin(), blocks.end());
    const double relativeGate = std::accumulate(blocks.begin(), blocks.end(), 0.0) /
                                static_cast<double>(blocks.size()) * ratioOf(kRangeRelativeGateLu);
    const auto first = std::lower_bound(blocks.begin(), blocks.end(), relativeGate);
    const auto kept = static_cast<std::size_t>(blocks.end() - first);
    if (kept == 0)
        return 0;
    // Nearest rank, rounding half up. With 11 kept blocks the high index is 10 * 0.95 + 0.5, so
    // 10, and the low index is 1.5, truncated to 1.
    const auto at = [&](double percentile) {
        return *(first + static_cast<std::ptrdiff_t>(static_cast<double>(kept - 1) * percentile + 0.5));
    };
    // A difference of LUFS is a ratio in dB, and the -0.691 offset cancels.
    return lufsOf(at(kRangeHighPercentile)) - lufsOf(at(kRangeLowPercentile));
}

} // namespace service
