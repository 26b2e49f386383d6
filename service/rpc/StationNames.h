#pragma once

#include <string>

namespace service {

// How the service names the stations it makes.
struct StationNames
{
    static constexpr const char* kMedleycast = "Medleycast";

    static std::string forArtist(const std::string& artist) { return artist + " Radio"; }
    static std::string forSong(const std::string& song) { return song + " Radio"; }
};

} // namespace service
