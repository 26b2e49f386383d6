#include "service/SongSound.h"

#include "service/BatchExp.h"

#include <algorithm>
#include <array>
#include <cmath>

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
// station comparing its seed with every song heard pays one exp() a song.
[[gnu::always_inline]] inline double likenessExponent(const SongSound::Measures& a,
                                                      const SongSound::Measures& b)
{
    double exponent = 0;
    if (a.hasTempo && b.hasTempo) {
        // Half or double time is heard as related, though less than the same tempo.
        const double octaves = std::abs(a.tempoOctaves - b.tempoOctaves);
        exponent += std::max(bellExponent(octaves, kPerTempoWidth),
                             kLogHalf + bellExponent(octaves - 1, kPerTempoWidth));
    } else {
        exponent += kLogHalf;
    }
    if (a.hasLoudness && b.hasLoudness)
        exponent += bellExponent(a.loudnessLufs - b.loudnessLufs, kPerLoudnessWidth) +
                    bellExponent(a.brightness - b.brightness, kPerBrightnessWidth);
    else
        exponent += 2 * kLogHalf;
    return exponent;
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
    Measures measures;
    measures.hasTempo = tempoBpm.has_value();
    measures.tempoOctaves = tempoBpm ? std::log2(*tempoBpm) : 0;
    measures.hasLoudness = loudnessLufs.has_value();
    measures.loudnessLufs = loudnessLufs.value_or(0);
    measures.brightness = brightness;
    return measures;
}

double SongSound::likeness(const SongSound& a, const SongSound& b)
{
    return likeness(a.measures(), b.measures());
}

double SongSound::likeness(const Measures& a, const Measures& b)
{
    return std::exp(likenessExponent(a, b));
}

void SongSound::addLikenesses(const Measures& seed, std::span<const Measures> songs,
                              std::span<const std::size_t> positions, double scale, std::span<double> weights)
{
    // The exponents of a block of songs first, then their exp() a vector at a time.
    constexpr std::size_t kBlock = 512;
    std::array<double, kBlock> likeness{};
    for (std::size_t start = 0; start < songs.size(); start += kBlock) {
        const std::size_t count = std::min(kBlock, songs.size() - start);
        for (std::size_t i = 0; i < count; ++i)
            likeness[i] = likenessExponent(songs[start + i], seed);
        BatchExp::inPlace(std::span<double>(likeness).first(count));
        for (std::size_t i = 0; i < count; ++i)
            weights[positions[start + i]] += scale * likeness[i];
    }
}

} // namespace service
