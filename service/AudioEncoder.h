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

// Encodes interleaved stereo 16-bit samples at 44.1 kHz with GStreamer. gst_init must have run.
class AudioEncoder
{
public:
    // Writes the file in full or not at all; on failure fills error.
    static bool encode(const std::vector<std::int16_t>& samples, AudioQuality quality,
                       const std::string& path, std::string& error);
};

} // namespace service
