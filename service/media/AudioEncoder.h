#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace service {

enum class AudioQuality
{
    High, // Ogg Vorbis, about 128 kbit/s, stereo, 44.1 kHz
    Low,  // Ogg Vorbis, about 40 kbit/s, mono, 22.05 kHz
};

// Encodes audio to Ogg Vorbis with GStreamer. gst_init must have run.
class AudioEncoder
{
public:
    // Interleaved stereo 16-bit samples at 44.1 kHz. Writes the file in full or not at all; on
    // failure fills error.
    static bool encode(const std::vector<std::int16_t>& samples, AudioQuality quality,
                       const std::string& path, std::string& error);

    // Decodes any music file GStreamer reads and encodes it again, in full or not at all.
    static bool transcode(const std::string& source, AudioQuality quality, const std::string& path,
                          std::string& error);
};

} // namespace service
