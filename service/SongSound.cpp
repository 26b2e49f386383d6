#include "service/SongSound.h"

#include <algorithm>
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

double bell(double distance, double width)
{
    const double x = distance / width;
    return std::exp(-0.5 * x * x);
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

double SongSound::likeness(const SongSound& a, const SongSound& b)
{
    double tempo = 0.5;
    if (a.tempoBpm && b.tempoBpm) {
        // Half or double time is heard as related, though less than the same tempo.
        const double octaves = std::abs(std::log2(*a.tempoBpm / *b.tempoBpm));
        tempo = std::max(bell(octaves, kTempoWidthOctaves), 0.5 * bell(octaves - 1, kTempoWidthOctaves));
    }
    double loudness = 0.5;
    double brightness = 0.5;
    if (a.loudnessLufs && b.loudnessLufs) {
        loudness = bell(*a.loudnessLufs - *b.loudnessLufs, kLoudnessWidthLu);
        brightness = bell(a.brightness - b.brightness, kBrightnessWidth);
    }
    return tempo * loudness * brightness;
}

} // namespace service
