#pragma once

#include "service/sound/SongSound.h"

#include <atomic>
#include <optional>
#include <string>

namespace service {

// Listens to one music file: GStreamer decodes it to float samples at 44.1 kHz and a SoundMeter
// measures them. gst_init must have run.
class SongAnalysis
{
public:
    // Nothing (and error filled) when the file cannot be decoded, or when stop was set meanwhile.
    static std::optional<SongSound> analyse(const std::string& path, std::string& error,
                                            const std::atomic<bool>* stop = nullptr);
};

} // namespace service
