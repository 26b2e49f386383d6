#pragma once

#include <string>

namespace service {

// Scales a picture (JPEG, PNG, whatever GStreamer decodes) to a square PNG with GStreamer.
// gst_init must have run.
class ArtScaler
{
public:
    static bool scaleBytes(const std::string& picture, int size, const std::string& path, std::string& error);
    static bool scaleFile(const std::string& picturePath, int size, const std::string& path,
                          std::string& error);
};

} // namespace service
