#pragma once

#include "service/catalogue/CatalogueHolder.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace service {

enum class MediaKind
{
    SongAudioHigh,
    SongAudioLow,
    AdAudioHigh,
    AdAudioLow,
    AlbumArt,
    AdImage,
    BannerImage,
};

// The audio and pictures the service hands out, made on first request into the data folder and
// kept there, so that start-up stays quick. Two requests for the same missing file make it once.
// In library mode high quality is the listener's file itself; everything made lives under the
// data folder, never beside the music.
class MediaStore
{
public:
    MediaStore(std::string mediaDir, const CatalogueHolder& catalogue, int trackSeconds);

    // The file's path, made first when needed; nothing for an id the catalogue lacks or a failure.
    std::optional<std::string> file(MediaKind kind, int id);

private:
    static bool knows(const Catalogue& catalogue, MediaKind kind, int id);
    std::string pathFor(const Catalogue& catalogue, MediaKind kind, int id) const;
    bool make(const Catalogue& catalogue, MediaKind kind, int id, const std::string& path);
    // The album's embedded picture, else its folder's cover; false when it has neither.
    static bool libraryArt(const Catalogue& catalogue, const Album& album, const std::string& path);

    std::string m_mediaDir;
    const CatalogueHolder& m_catalogue;
    int m_trackSeconds;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::set<std::string> m_inProgress;
};

} // namespace service
