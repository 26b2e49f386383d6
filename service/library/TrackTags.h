#pragma once

#include <string>
#include <vector>

namespace service {

// What one music file says about itself, after the folder names filled what its tags left out.
struct TrackTags
{
    std::string title;
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::vector<std::string> genres;
    int year = 0;
    int trackNumber = 0;
    int durationMs = 0;
    bool explicitLyrics = false;
    bool hasPicture = false;
    bool pictureTooLarge = false; // there is one, but it is not used
};

} // namespace service
