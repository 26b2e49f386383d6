#pragma once

#include <string>
#include <vector>

namespace service::testing {

// Short WAV files of known sound, made by GStreamer's test source: clicks at a tempo (short 440 Hz
// bursts), a tone (1 kHz unless asked otherwise) at an amplitude, silence. Each returns false (with error)
// when the file could not be made.
class SoundFixture
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr double kToneHz = 1000;

    static bool clicks(const std::string& path, double bpm, int seconds, std::string& error);
    static bool tone(const std::string& path, double amplitude, int seconds, std::string& error,
                     double frequency = kToneHz);
    static bool silence(const std::string& path, int seconds, std::string& error);

    // The mono samples tone writes, for measuring them apart from the service.
    static std::vector<float> toneSamples(double amplitude, int seconds);
};

} // namespace service::testing
