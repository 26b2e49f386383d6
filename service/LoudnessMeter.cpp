/*
 * Measures the loudness of audio that arrives in pieces. feed splits the stream into 100 ms parts
 * and asks libebur128 for the loudness of each finished part. It stores each as a mean-square
 * energy, with 0 when the value is missing or not finite. integratedLufs and rangeLu can be called
 * at any time and read only the parts finished so far. They average 4 or 30 consecutive parts into
 * overlapping blocks, apply the absolute gate and then a relative gate, and convert back to LUFS.
 */
#include "service/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace service {

namespace {

// Blocks of the standard in 100 ms parts: 400 ms for the integrated loudness, one every 100 ms;
// 3 s for the range, one every second as libebur128 takes them.
constexpr std::size_t kGatingParts = 4;
// A 3 s block is 30 parts, and a new one starts every 10 parts, which is every second.
constexpr std::size_t kShortTermParts = 30;
constexpr std::size_t kShortTermStep = 10;
constexpr double kAbsoluteGateLufs = -70;
constexpr double kIntegratedRelativeGateLu = -10;
constexpr double kRangeRelativeGateLu = -20;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;

// The mean square that BS.1770 gives this loudness: 0 LUFS is -0.691 dB of full scale.
double energyOf(double lufs)
{
    // For example, -23 LUFS gives 10 to the power -2.2309, about 0.00588.
    return std::pow(10.0, (lufs + 0.691) / 10);
}

// An energy ratio of lu loudness units.
double ratioOf(double lu)
{
    // For example, -10 LU gives 0.1 and -20 LU gives 0.01.
    return std::pow(10.0, lu / 10);
}

double lufsOf(double energy)
{
    return 10 * std::log10(energy) - 0.691;
}

double meanEnergy(const std::vector<double>& parts, std::size_t last, std::size_t count)
{
    // Averages the count parts ending at index last, inclusive; callers keep last + 1 >= count.
    // For example, last 3 and count 4 average parts 0 to 3.
    return std::accumulate(parts.begin() + static_cast<std::ptrdiff_t>(last + 1 - count),
                           parts.begin() + static_cast<std::ptrdiff_t>(last + 1), 0.0) /
           static_cast<double>(count);
}

} // namespace

LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : m_channels(static_cast<std::size_t>(std::max(1, channels))),
      m_framesPer100ms(static_cast<std::size_t>(std::max(10, sampleRate)) / 10)
{
    // Momentary mode only: the K-weighting filter and a 400 ms memory of its output, no blocks.
    m_state = ebur128_init(static_cast<unsigned>(m_channels), static_cast<unsigned long>(sampleRate),
                           EBUR128_MODE_M);
}

LoudnessMeter::~LoudnessMeter()
{
    if (m_state)
        ebur128_destroy(&m_state);
}

void LoudnessMeter::feed(const float* frames, std::size_t count)
{
    if (!m_state)
        return;
    while (count > 0) {
        // take stops at the end of the current part, so each window query below covers exactly one
        // part. A part split across feed calls continues through m_framesInPart.
        const std::size_t take = std::min(count, m_framesPer100ms - m_framesInPart);
        ebur128_add_frames_float(m_state, frames, take);
        // Frames are interleaved, so the pointer moves take times the channel count.
        frames += take * m_channels;
        count -= take;
        m_framesInPart += take;
        if (m_framesInPart < m_framesPer100ms)
            continue;
        m_framesInPart = 0;
        double lufs = 0;
        // A 100 ms window covers just the part completed above. Silence gives minus infinity,
        // which is stored as 0 and therefore fails the absolute gate. A final part that is not
        // complete is never recorded.
        const bool measured = ebur128_loudness_window(m_state, 100, &lufs) == EBUR128_SUCCESS;
        m_partEnergies.push_back(measured && std::isfinite(lufs) ? energyOf(lufs) : 0.0);
    }
}

std::optional<double> LoudnessMeter::integratedLufs() const
{
    const double absoluteGate = energyOf(kAbsoluteGateLufs);
    std::vector<double> blocks;
    // A block ends at every part from the fourth on, so 10 parts give 7 blocks that overlap by
    // 75%.
    for (std::size_t last = kGatingParts - 1; last < m_partEnergies.size(); ++last) {
        const double energy = meanEnergy(m_partEnergies, last, kGatingParts);
        if (energy >= absoluteGate)
            blocks.push_back(energy);
    }
    if (blocks.empty())
        return std::nullopt;
    // The relative gate is the mean energy of the blocks that passed the absolute gate, times 0.1,
    // which is 10 LU below their mean.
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

double LoudnessMeter::rangeLu() const
{
    const double absoluteGate = energyOf(kAbsoluteGateLufs);
    std::vector<double> blocks;
    // Blocks end at parts 29, 39, 49 and so on. Less than 3 s of audio gives no block and a range
    // of 0.
    for (std::size_t last = kShortTermParts - 1; last < m_partEnergies.size(); last += kShortTermStep) {
        const double energy = meanEnergy(m_partEnergies, last, kShortTermParts);
        if (energy >= absoluteGate)
            blocks.push_back(energy);
    }
    if (blocks.empty())
        return 0;
    // Sorting lets lower_bound find the first block at or above the gate and lets the percentiles
    // index directly.
    std::sort(blocks.begin(), blocks.end());
    const double relativeGate = std::accumulate(blocks.begin(), blocks.end(), 0.0) /
                                static_cast<double>(blocks.size()) * ratioOf(kRangeRelativeGateLu);
    const auto first = std::lower_bound(blocks.begin(), blocks.end(), relativeGate);
    const auto kept = static_cast<std::size_t>(blocks.end() - first);
    if (kept == 0)
        return 0;
    const auto at = [&](double percentile) {
        // Picks the nearest rank by rounding. With 11 kept blocks, the 95th percentile is index 10
        // (9.5 + 0.5) and the 10th is index 1 (1.0 + 0.5, cut to 1).
        return *(first + static_cast<std::ptrdiff_t>(static_cast<double>(kept - 1) * percentile + 0.5));
    };
    return lufsOf(at(kRangeHighPercentile)) - lufsOf(at(kRangeLowPercentile));
}

} // namespace service
