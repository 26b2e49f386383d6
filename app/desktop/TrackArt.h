#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Image;
}

// The playing track's album art as a PNG file for the desktop (the media controls' art URL, the
// notification's image): one file at a time in platform::cacheFolder(), 0600 in a 0700 folder,
// named by process and track so that two radios never share one and each track's art has a URL of
// its own. The file goes when the next one replaces it and when this object does.
class TrackArt
{
public:
    struct Pixels
    {
        int width = 0;
        int height = 0;
        int stride = 0;
        std::vector<std::uint8_t> rgba;
    };

    TrackArt() = default;
    ~TrackArt();
    TrackArt(const TrackArt&) = delete;
    TrackArt& operator=(const TrackArt&) = delete;

    // A copy of the image's pixels, to be taken while the session lock guards the image.
    static Pixels copy(const platform::Image& image);

    // Writes the art of that track and removes the one before. False, with a log line and no file,
    // when the folder or the file cannot be written.
    bool write(std::uint64_t trackSerial, const Pixels& pixels);
    void remove();

    // Removes the art files that runs which have ended left behind (a crash, a lost display) in the
    // cache folder, or in the folder named; the number removed.
    static int clearStale();
    static int clearStale(const std::string& folder);

    // The file and its file:// URL; empty when there is none.
    const std::string& path() const { return m_strPath; }
    const std::string& url() const { return m_strUrl; }

private:
    std::string m_strPath;
    std::string m_strUrl;
};
