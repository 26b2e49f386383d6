#pragma once

#include <cstdint>
#include <vector>

namespace service {

// Makes a short piece of music from a number: the scale, key, tempo, timbre, stereo placement,
// melody and bass line all follow from the seed, so each song sounds like itself and unlike the
// others, and the same seed always gives the same samples.
class AudioSynth
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // Interleaved stereo signed 16-bit samples, seconds long.
    static std::vector<std::int16_t> render(std::uint32_t seed, int seconds);
};

} // namespace service
