#include "service/sound/SongSound.h"

#include "service/sound/BatchExp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace service {

namespace {

constexpr double kMinGainDb = -24;
constexpr double kMaxGainDb = 12;

// Widths of the likeness of each trait: about 7 % in tempo, 4 LU in loudness, a tenth of the
// energy in brightness.
constexpr double kTempoWidthOctaves = 0.1;
constexpr double kLoudnessWidthLu = 4;
constexpr double kBrightnessWidth = 0.1;

constexpr double kLogHalf = -0.69314718055994530942; // log(0.5)

// The logarithm of a bell at the distance, for the inverse of its width: a station does this for every
// song heard, and a multiplication costs less than a division.
double bellExponent(double distance, double inverseWidth)
{
    const double x = distance * inverseWidth;
    return -0.5 * x * x;
}

constexpr double kPerTempoWidth = 1 / kTempoWidthOctaves;
constexpr double kPerLoudnessWidth = 1 / kLoudnessWidthLu;
constexpr double kPerBrightnessWidth = 1 / kBrightnessWidth;

// The logarithm of the likeness: the product of the traits' bells as a sum of exponents, so that a
// station comparing its seed with every song heard pays one exp() a song. Written without branches
// (a trait either song lacks is NaN, and NaN picks the lacking value), so that the compiler can turn a
// loop of it into vector code.
inline double likenessExponent(double tempoA, double loudnessA, double brightnessA, double tempoB,
                               double loudnessB, double brightnessB)
{
    // Half or double time is heard as related, though less than the same tempo.
    const double octaves = std::abs(tempoA - tempoB);
    const double same = bellExponent(octaves, kPerTempoWidth);
    const double halfOrDouble = kLogHalf + bellExponent(octaves - 1, kPerTempoWidth);
    double tempo = same > halfOrDouble ? same : halfOrDouble;
    tempo = tempo == tempo ? tempo : kLogHalf;
    double level = bellExponent(loudnessA - loudnessB, kPerLoudnessWidth) +
                   bellExponent(brightnessA - brightnessB, kPerBrightnessWidth);
    level = level == level ? level : 2 * kLogHalf;
    return tempo + level;
}

constexpr std::size_t kBlock = 512;

// The exponents of one block of songs against a seed; a fixed length and no aliasing, which GCC
// vectorises at -O2.
void blockExponents(const double* __restrict tempo, const double* __restrict loudness,
                    const double* __restrict brightness, SongSound::Measures seed,
                    double* __restrict exponents)
{
    const double seedTempo = seed.tempoOctaves, seedLoudness = seed.loudnessLufs,
                 seedBrightness = seed.brightness;
    for (std::size_t i = 0; i < kBlock; ++i)
        exponents[i] =
            likenessExponent(tempo[i], loudness[i], brightness[i], seedTempo, seedLoudness, seedBrightness);
}

} // namespace

std::optional<double> SongSound::trackGainDb() const
{
    if (!loudnessLufs)
        return std::nullopt;
    const double gain = std::clamp(kTargetLufs - *loudnessLufs, kMinGainDb, kMaxGainDb);
    return std::round(gain * 10) / 10;
}

std::vector<std::string> SongSound::traits() const
{
    std::vector<std::string> traits;
    if (tempoBpm)
        traits.push_back("a tempo around " + std::to_string(static_cast<int>(std::lround(*tempoBpm))) +
                         " BPM");
    std::vector<std::string> words;
    if (loudnessLufs && *loudnessLufs < -23)
        words.push_back("quiet");
    else if (loudnessLufs && *loudnessLufs > -11)
        words.push_back("loud");
    if (loudnessLufs && loudnessRangeLu > 10)
        words.push_back("dynamic");
    if (loudnessLufs && brightness > 0.25)
        words.push_back("bright");
    else if (loudnessLufs && brightness < 0.02)
        words.push_back("warm");
    if (!words.empty()) {
        std::string sound = "a";
        for (std::size_t i = 0; i < words.size(); ++i)
            sound += (i ? ", " : " ") + words[i];
        traits.push_back(sound + " sound");
    }
    return traits;
}

SongSound::Measures SongSound::measures() const
{
    constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    return {tempoBpm ? std::log2(*tempoBpm) : kUnknown, loudnessLufs.value_or(kUnknown), brightness};
}

void SongSound::MeasureColumns::push_back(const Measures& measures)
{
    tempoOctaves.push_back(measures.tempoOctaves);
    loudnessLufs.push_back(measures.loudnessLufs);
    brightness.push_back(measures.brightness);
}

double SongSound::likeness(const SongSound& a, const SongSound& b)
{
    return likeness(a.measures(), b.measures());
}

double SongSound::likeness(const Measures& a, const Measures& b)
{
    return std::exp(likenessExponent(a.tempoOctaves, a.loudnessLufs, a.brightness, b.tempoOctaves,
                                     b.loudnessLufs, b.brightness));
}

void SongSound::addLikenesses(const Measures& seed, const MeasureColumns& songs,
                              std::span<const std::size_t> positions, double scale, std::span<double> weights)
{
    // The exponents of a block of songs first, then their exp() a vector at a time. The last block is
    // copied out whole, so that every block has the same length.
    std::array<double, kBlock> exponents{}, tempo{}, loudness{}, brightness{};
    for (std::size_t start = 0; start < songs.size(); start += kBlock) {
        const std::size_t count = std::min(kBlock, songs.size() - start);
        if (count == kBlock) {
            blockExponents(songs.tempoOctaves.data() + start, songs.loudnessLufs.data() + start,
                           songs.brightness.data() + start, seed, exponents.data());
        } else {
            std::copy_n(songs.tempoOctaves.begin() + static_cast<std::ptrdiff_t>(start), count,
                        tempo.begin());
            std::copy_n(songs.loudnessLufs.begin() + static_cast<std::ptrdiff_t>(start), count,
                        loudness.begin());
            std::copy_n(songs.brightness.begin() + static_cast<std::ptrdiff_t>(start), count,
                        brightness.begin());
            blockExponents(tempo.data(), loudness.data(), brightness.data(), seed, exponents.data());
        }
        BatchExp::inPlace(std::span<double>(exponents).first(count));
        for (std::size_t i = 0; i < count; ++i)
            weights[positions[start + i]] += scale * exponents[i];
    }
}

} // namespace service
